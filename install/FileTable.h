// The install file table (27 rows "name,class,target[,extra...]"), the extra
// delete list, and the directory macros behind the numbers 0 to 7.
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::install {

extern const char* const kInstallFileTable[27];
constexpr int kInstallFileTableHigh = 26;
extern const char* const kExtraDeleteList[2];
constexpr int kExtraDeleteListHigh = 1;
extern const char* const kDirectoryMacros[8];

// The resolved directory with a trailing backslash, or empty (absent).
// StarMoney's folders are read anew on every call.
CountedString DirectoryForNumber(run::RunContext& ctx, int number);

}  // namespace kld::install
