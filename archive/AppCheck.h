// The AppCheck ID: the digest that a setup file carries in its last line,
// over every byte in front of that line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/Layout.h"
#include "platform/Platform.h"
#include "run/RunContext.h"
#include "support/CountedString.h"
#include "support/RawBytes.h"

namespace kld::archive {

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

// The AppCheck transform of an 8-byte value under a 16-byte key.
void AppCheckTransform(uint8_t value[8], const uint8_t key[16]);

// 16 hex digits of the digest of the first `limit` bytes (all when
// negative); empty when the file cannot be opened.
[[nodiscard]] CountedString ComputeAppCheckId(Platform& platform,
                                              const CountedString& path,
                                              int32_t limit,
                                              const uint8_t key[16]);
// The same digest of bytes in memory (the whole buffer), for tools that
// hold a setup file in memory.
CountedString AppCheckIdOfBytes(const uint8_t* data, size_t size,
                                const uint8_t key[16]);
// The same digest of what `read` delivers (up to the count asked for into
// the buffer; fewer only at the end, 0 or less there), for a tool that
// writes a setup file as a stream and reads it back.
CountedString AppCheckIdOfStream(
    const std::function<int32_t(uint8_t*, int32_t)>& read,
    const uint8_t key[16]);
// The whole file, opened as the digest opens it (read-only, sharing
// allowed) and read in large pieces. False when it cannot be opened or a
// read fails (bytes then holds what was read).
[[nodiscard]] bool ReadSetupFileBytes(Platform& platform,
                                      const CountedString& path,
                                      RawBytes& bytes);
// A whole setup file in memory carries the ID of the bytes in front of its
// ID line (false when it is too short to carry one).
bool StoredIdAgrees(const uint8_t* data, size_t size);
// The 16 characters 18 bytes before the end; empty when unreadable.
[[nodiscard]] CountedString ReadStoredAppCheckId(Platform& platform,
                                                 const CountedString& path);
// Digest of the setup file against its stored ID.
[[nodiscard]] bool VerifyAppCheckId(run::RunContext& ctx);
// The same check of any file that should be a setup file, read once; false
// when it is missing, cannot be read or is too short to carry an ID.
[[nodiscard]] bool VerifyAppCheckIdOf(Platform& platform,
                                      const CountedString& path);

}  // namespace kld::archive
