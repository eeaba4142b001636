// Extraction of archive entries from the setup file.
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::archive {

constexpr size_t kScanBuffer = 6000;

// Extracts every entry named `wantedName` (letter case ignored), or every
// entry when it is empty, into `directory`, LZ-expanded. Raises (through
// AbortWithError) for an empty directory or a missing archive.
[[nodiscard]] bool ExpandList(run::RunContext& ctx,
                              const CountedString& directory,
                              const CountedString& wantedName);
// The setup file opened read-only and positioned behind the expand marker;
// negative when it cannot be opened or has no marker.
[[nodiscard]] FileHandle FindArchive(run::RunContext& ctx);
[[nodiscard]] bool ReadCountedString(Platform& platform, FileHandle file,
                                     CountedString& text);
[[nodiscard]] bool ExpandEntry(run::RunContext& ctx,
                               const CountedString& source,
                               const CountedString& target);

}  // namespace kld::archive
