// The setup archive's layout, shared by the builder and the reader:
//
//   program image (S bytes) | expand marker (14) | entries | end tag (5) |
//   AppCheck ID (16 hex digits) | CR LF
//
// An entry is a counted string "file,<length>,<name>" followed by <length>
// bytes of SZDD data. The end tag is the counted string "ende". The AppCheck
// ID digests every byte in front of its line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

constexpr size_t kMarkerLength = 14;
constexpr int32_t kAppCheckLineLength = 18;  // 16 digits + CR LF
constexpr size_t kAppCheckBlock = 16384;

// The AppCheck key every setup file is digested under.
extern const uint8_t kAppCheckKey[16];
// The table of the AppCheck transform.
extern const uint8_t kAppCheckTable[16];
// The AppCheck generator: seed = seed * multiplier + addend (mod 2^32),
// restarted at the start seed for every digest.
constexpr uint32_t kAppCheckMultiplier = 1664525u;
constexpr uint32_t kAppCheckAddend = 1013904223u;
constexpr uint32_t kAppCheckStartSeed = 0x2F6A4C19u;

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

// The AppCheck transform of an 8-byte value under a 16-byte key.
void AppCheckTransform(uint8_t value[8], const uint8_t key[16]);

// 16 hex digits of the digest of the first `limit` bytes (all when
// negative); empty when the file cannot be opened.
CountedString ComputeAppCheckId(Platform& platform, const CountedString& path,
                                int32_t limit, const uint8_t key[16]);
// The same digest of bytes in memory (the whole buffer), for tools that
// hold a setup file in memory.
CountedString AppCheckIdOfBytes(const uint8_t* data, size_t size,
                                const uint8_t key[16]);
// The 16 characters 18 bytes before the end; empty when unreadable.
CountedString ReadStoredAppCheckId(Platform& platform,
                                   const CountedString& path);
// Digest of the setup file against its stored ID.
bool VerifyAppCheckId(RunContext& ctx);

}  // namespace kld
