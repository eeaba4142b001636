// The main line of the setup program: start-up, run modes, confirmation,
// placing the setup file, the log header, the checks, the dispatch and the
// end-of-run report.
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

constexpr const char* kSetupFileName = "setupkld.exe";
constexpr const char* kLogFileName = "setupkld.log";
constexpr const char* kBuildName = "Inst7316.exe";
constexpr const char* kVersionText = "V2.13.02";
constexpr const char* kVersionStamp = "06.04.99 02:13";

// WindowsDir + "setupkld.exe".
CountedString SetupFilePath(const RunContext& ctx);
// WindowsDir + "WIN.INI".
CountedString WinIniPath(const RunContext& ctx);

// Caption "KALDORAN", InitStartupPaths, command-line words, reader name.
void StartUp(RunContext& ctx);
// Steps 1 to 16 of the main line. Returns the exit code (always 0).
int RunMainLine(RunContext& ctx);

}  // namespace kld
