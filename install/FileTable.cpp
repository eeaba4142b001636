#include "install/FileTable.h"

#include "support/Profile.h"
#include "support/Text.h"

namespace kld::install {

// Order matters: it is the order of the archive entries and of the copy
// step. Fields: name, class letter (O 3.1x, M 95/98, N NT, else all), main
// target, then directories that receive a copy first.
const char* const kInstallFileTable[27] = {
    "IF.DLL,A,0",       "IF32.DLL,A,0",       "IFAPIW16.DLL,A,0",
    "IFAPIW32.DLL,A,0", "IFKLDW16.DLL,A,0,5", "IFKLDW32.DLL,A,0",
    "GEN_KLD.DLL,A,0",  "KLDMS.DRV,O,1",      "KLDMS.VXD,M,1",
    "KLDMS.INF,M,4",    "KLDMS.SYS,N,3",      "KLDMSH.DRV,O,1",
    "KLDPCSC.VXD,M,1",  "KLDPCSCS.VXD,M,1",   "KLDPCSCT.EXE,M,1",
    "MCARD.DLL,A,0",    "MCARD32.DLL,A,0",    "MCARD.ERR,A,0",
    "MCARDS32.EXE,A,0", "MCARDSRV.EXE,A,0",   "MCDLL32.DLL,A,0",
    "MCDRVDLL.DLL,A,0", "MCP_NT.DLL,A,0",     "MCP_KLD.DLL,A,0",
    "XDEV.DLL,A,0",     "XDEV32.DLL,A,0",     "KLDREG32.EXE,A,0",
};

// Left behind by older releases; not in the archive.
const char* const kExtraDeleteList[2] = {"MCARDSRV.DAT", "KLDPCSCR.EXE"};

const char* const kDirectoryMacros[8] = {
    "#W",    "#WSYSTEM",   "#WSYSTEM32", "#WSYSTEM32\\DRIVERS",
    "#WINF", "#SKALDORAN", "#T",         "",
};

namespace {

constexpr const char* kAbsent = "###";

bool HasAbsentMark(const CountedString& text) {
  return text.Find(kAbsent) != CountedString::npos;
}

// StarMoney's own folder from SVERSION.INI, with a backslash; holds "###"
// when StarMoney is not installed.
CountedString StarMoneyFolder(run::RunContext& ctx) {
  return WithBackslash(ProfileRead(ctx.platform,
                                   ctx.windowsDir + "SVERSION.INI", "Versions",
                                   "smoney2", kAbsent));
}

}  // namespace

CountedString DirectoryForNumber(run::RunContext& ctx, int number) {
  if (number < 0 || number > 7) return CountedString();
  CountedString text = kDirectoryMacros[number];
  ReplaceFirst("#W", ctx.windowsDir, text);
  if (text.view().substr(0, 2) == "#S") {
    CountedString folder = StarMoneyFolder(ctx);
    if (HasAbsentMark(folder)) return CountedString();
    CountedString source =
        WithBackslash(folder + ProfileRead(ctx.platform, folder + "DRVALL.INF",
                                           "SourcePath", "Path", kAbsent));
    if (HasAbsentMark(source)) return CountedString();
    ReplaceFirst("#S", source, text);
  }
  if (text.view().substr(0, 2) == "#T") {
    CountedString folder = StarMoneyFolder(ctx);
    if (HasAbsentMark(folder)) return CountedString();
    ReplaceFirst("#T", folder, text);
  }
  if (!text.empty()) text = WithBackslash(text);
  return text;
}

}  // namespace kld::install
