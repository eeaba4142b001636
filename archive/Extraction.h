// Extraction of archive entries from the setup file.
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

constexpr size_t kScanBuffer = 6000;

// Extracts every entry named `wantedName` (letter case ignored), or every
// entry when it is empty, into `directory`, LZ-expanded. Raises (through
// AbortWithError) for an empty directory or a missing archive.
bool ExpandList(RunContext& ctx, const CountedString& directory,
                const CountedString& wantedName);
// The setup file opened read-only and positioned behind the expand marker;
// negative when it cannot be opened or has no marker.
FileHandle FindArchive(RunContext& ctx);
bool ReadCountedString(Platform& platform, FileHandle file,
                       CountedString& text);
bool ExpandEntry(RunContext& ctx, const CountedString& source,
                 const CountedString& target);
// A plain file name: no directory part, drive, "..", or control character.
bool IsPlainFileName(const CountedString& name);

}  // namespace kld
