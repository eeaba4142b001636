// The bytes of a setup file, in one place for the builder and for kldarc, so
// that both write the same layout (see Layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/CountedString.h"

namespace kld::archive {

// One archive entry: its name and its compressed (SZDD) data.
struct ArchiveEntry {
  CountedString name;
  std::vector<uint8_t> data;
};

// A counted string as it stands in the file: length byte, then the text.
std::string CountedRecord(const CountedString& text);
// The header record of an entry with `length` bytes of data.
std::string EntryRecord(int32_t length, const CountedString& name);
// The end tag record: the byte 4 and "ende".
std::string EndTagRecord();
// The archive behind the program image: marker, entries, end tag.
std::string ArchiveBody(const std::vector<ArchiveEntry>& entries);
// The whole setup file: image, archive body, AppCheck ID line.
std::string SetupFileBytes(const std::string& image,
                           const std::vector<ArchiveEntry>& entries);

}  // namespace kld::archive
