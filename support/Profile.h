// Profile files (INI): read one key, write or delete one key, erase one
// section, through the platform's private-profile services.
#pragma once

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

// A file path longer than a DOS path (kMaxDosPath) reaches no profile: a
// read gives the default, a write or erase fails.

// Longest value a read returns (the 250-byte read buffer).
constexpr size_t kMaxProfileValue = 249;

[[nodiscard]] CountedString ProfileRead(Platform& platform,
                                        const CountedString& file,
                                        const CountedString& section,
                                        const CountedString& key,
                                        const CountedString& defaultValue);
// An empty value deletes the key. False when the platform refused the write.
[[nodiscard]] bool ProfileWrite(Platform& platform, const CountedString& file,
                                const CountedString& section,
                                const CountedString& key,
                                const CountedString& value);
[[nodiscard]] bool ProfileEraseSection(Platform& platform,
                                       const CountedString& file,
                                       const CountedString& section);

}  // namespace kld
