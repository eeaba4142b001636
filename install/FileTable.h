// The install file table (27 rows: a file, its platforms, its directories),
// the extra delete list, and the directory macros behind the numbers 0 to 7.
#pragma once

#include <vector>

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::install {

// The platforms a row's file belongs to.
enum class PlatformClass { kAll, kWin31, kWin95, kWinNT };

// The directory number that stands for no directory.
constexpr int kNoDirectory = 7;
// The directory numbers 0 to 7.
constexpr int kDirectoryCount = 8;

// One row: the file's 8.3 name (its archive entry, the builder's data file
// and the installed file), the platforms it belongs to, and the directory
// numbers it goes to (resolved by DirectoryForNumber).
struct InstallRow {
  const char* name;
  PlatformClass platforms;
  // The main target: the file is moved there.
  int target;
  // Directories that receive a copy before the move, in order.
  std::vector<int> copyTargets;
};

// Rows in the order of the archive entries and of the copy step.
extern const InstallRow kInstallFileTable[27];
constexpr int kInstallFileTableHigh = 26;
// Names left behind by older releases; only the names are used.
extern const InstallRow kExtraDeleteList[2];
constexpr int kExtraDeleteListHigh = 1;
extern const char* const kDirectoryMacros[8];

// The resolved directory with a trailing backslash, or empty (absent).
// StarMoney's folders are read anew on every call.
CountedString DirectoryForNumber(run::RunContext& ctx, int number);

}  // namespace kld::install
