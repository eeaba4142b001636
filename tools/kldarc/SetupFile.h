// A setup file held in memory and read by the rules of the setup program:
// the first expand marker, then entry records up to the end tag, then the
// AppCheck ID line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kld::kldarc {

struct EntryView {
  std::string name;
  size_t headerOffset = 0;  // the entry's length byte
  size_t dataOffset = 0;
  size_t length = 0;
};

struct SetupView {
  bool markerFound = false;
  size_t imageSize = 0;  // bytes in front of the marker
  std::vector<EntryView> entries;
  bool endTagFound = false;
  size_t endOffset = 0;  // first byte behind the end tag
  // Why reading stopped early, or what is out of place; empty when the file
  // has the layout of a setup file.
  std::string problem;
  std::string storedId;    // the 16 characters 18 bytes before the end
  std::string computedId;  // the digest of everything in front of them
};

SetupView ReadSetupFile(const std::string& bytes);

// The uncompressed size an SZDD header declares; -1 for other data.
int64_t DeclaredSize(const std::string& bytes, const EntryView& entry);

bool ReadHostFile(const std::string& path, std::string& bytes);
bool WriteHostFile(const std::string& path, const std::string& bytes);

}  // namespace kld::kldarc
