// The facts of this release, in one place for the setup, the builder and the
// tools: the names of the setup, build and log files, the version, the
// caption, and the paths every run derives from the Windows directory.
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"
#include "support/DateTime.h"

namespace kld::run {

inline constexpr const char* kSetupFileName = "setupkld.exe";
inline constexpr const char* kBuildFileName = "Inst7316.exe";
inline constexpr const char* kLogFileName = "setupkld.log";
inline constexpr const char* kCompanionFileName = "kldreg32.exe";
inline constexpr const char* kVersionText = "V2.13.02";
// The release's date and time: kept in WIN.INI as the installed release and
// stamped on every file the release installs or ships.
inline constexpr const char* kVersionStamp = "06.04.99 02:13";
// The caption of every box until the reader name is known.
inline constexpr const char* kCaption = "KALDORAN";

// The version stamp as a date; the stamp names its own year.
DateTime ReleaseDateTime();
// The version stamp as a DOS file stamp.
DosStamp ReleaseFileStamp();

// WindowsDir + "setupkld.exe": the copy whose archive every run reads.
CountedString SetupFilePath(const RunContext& ctx);
// WindowsDir + "setupkld.log".
CountedString LogPath(const RunContext& ctx);
// WindowsDir + "WIN.INI".
CountedString WinIniPath(const RunContext& ctx);

}  // namespace kld::run
