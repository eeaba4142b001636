// Small helpers for the archive tests: setup files put together from their
// records, the setup log read back.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "archive/AppCheck.h"
#include "archive/ArchiveWriter.h"
#include "archive/Layout.h"
#include "szdd/Szdd.h"
#include "tests/common/TempMachine.h"

using namespace kld::archive;

namespace kld::test {

inline std::string Compressed(const std::string& payload) {
  std::vector<uint8_t> packed = szdd::Compress(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), 0);
  return std::string(packed.begin(), packed.end());
}

// One entry record with its data, the header saying `length` bytes.
inline std::string RawEntry(const std::string& name, const std::string& data,
                            int32_t length) {
  return EntryRecord(length, name) + data;
}

// An entry holding the compressed payload.
inline std::string Entry(const std::string& name, const std::string& payload) {
  std::string data = Compressed(payload);
  return RawEntry(name, data, static_cast<int32_t>(data.size()));
}

// The bytes given, followed by their AppCheck ID line.
inline std::string WithIdLine(const std::string& front) {
  return front +
         AppCheckIdOfBytes(reinterpret_cast<const uint8_t*>(front.data()),
                           front.size(), kAppCheckKey)
             .str() +
         "\r\n";
}

// A setup file: image, marker, the records given, and the ID line.
inline std::string SetupFileOf(const std::string& image,
                               const std::string& records) {
  return WithIdLine(image + BuildExpandMarker() + records);
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline std::vector<std::string> LogLines(TempMachine& machine) {
  return Lines(machine.ReadFile("C:\\WINDOWS\\setupkld.log"));
}

}  // namespace kld::test
