// The setup archive's layout, shared by the builder and the reader:
//
//   program image (S bytes) | expand marker (14) | entries | end tag (5) |
//   AppCheck ID (16 hex digits) | CR LF
//
// An entry is a counted string "file,<length>,<name>" followed by <length>
// bytes of SZDD data. The end tag is the counted string "ende". The AppCheck
// ID digests every byte in front of its line (archive/AppCheck.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/CountedString.h"

namespace kld::archive {

constexpr size_t kMarkerLength = 14;
constexpr int32_t kAppCheckLineLength = 18;  // 16 digits + CR LF

// The 14 marker bytes, built at run time from two stored constants so that
// the marker itself never stands in the program image.
std::string BuildExpandMarker();

// One step of the marker scan over n bytes. k is the number (1 to 14) of the
// marker byte expected next and carries over from one call to the next, so a
// marker that straddles two reads is found. A byte that breaks a partial
// match is not retried as a first byte and the scan never steps back.
// Returns the index of the byte that completed the marker, or -1.
int32_t ScanForMarker(const std::string& marker, const uint8_t* bytes,
                      int32_t n, int& k);

// Entry header text "file,<length>,<name>".
CountedString EntryHeader(int32_t length, const CountedString& name);
// The end tag's text ("ende"), written as a counted string.
constexpr const char* kEndTagText = "ende";
// Field 0 of an entry header.
constexpr const char* kEntryTagText = "file";

// A record behind the marker as both readers take it: field 0 says what it
// is (letter case ignored); an entry has its data length and name in fields
// 1 and 2.
enum class RecordKind { kEntry, kEndTag, kUnknown };
struct ArchiveRecord {
  RecordKind kind = RecordKind::kUnknown;
  int32_t length = 0;  // as written; a damaged record may say anything
  CountedString name;
};
ArchiveRecord ParseArchiveRecord(const CountedString& header);

// A plain file name: no directory part, drive, "..", control character,
// wildcard or character Windows refuses; no device name (CON, NUL, COM1 ...,
// with or without extension) and no trailing dot or blank.
bool IsPlainFileName(const CountedString& name);

}  // namespace kld::archive
