#include "install/FileTable.h"

#include "support/Profile.h"
#include "support/Text.h"

namespace kld::install {

namespace {
constexpr PlatformClass kAll = PlatformClass::kAll;
constexpr PlatformClass kWin31 = PlatformClass::kWin31;
constexpr PlatformClass kWin95 = PlatformClass::kWin95;
constexpr PlatformClass kWinNT = PlatformClass::kWinNT;
}  // namespace

// Order matters: it is the order of the archive entries and of the copy
// step.
const InstallRow kInstallFileTable[27] = {
    {"IF.DLL", kAll, 0, {}},
    {"IF32.DLL", kAll, 0, {}},
    {"IFAPIW16.DLL", kAll, 0, {}},
    {"IFAPIW32.DLL", kAll, 0, {}},
    // A copy also goes into StarMoney's KALDORAN folder, when there is one.
    {"IFKLDW16.DLL", kAll, 0, {5}},
    {"IFKLDW32.DLL", kAll, 0, {}},
    {"GEN_KLD.DLL", kAll, 0, {}},
    {"KLDMS.DRV", kWin31, 1, {}},
    {"KLDMS.VXD", kWin95, 1, {}},
    {"KLDMS.INF", kWin95, 4, {}},
    {"KLDMS.SYS", kWinNT, 3, {}},
    {"KLDMSH.DRV", kWin31, 1, {}},
    {"KLDPCSC.VXD", kWin95, 1, {}},
    {"KLDPCSCS.VXD", kWin95, 1, {}},
    {"KLDPCSCT.EXE", kWin95, 1, {}},
    {"MCARD.DLL", kAll, 0, {}},
    {"MCARD32.DLL", kAll, 0, {}},
    {"MCARD.ERR", kAll, 0, {}},
    {"MCARDS32.EXE", kAll, 0, {}},
    {"MCARDSRV.EXE", kAll, 0, {}},
    {"MCDLL32.DLL", kAll, 0, {}},
    {"MCDRVDLL.DLL", kAll, 0, {}},
    {"MCP_NT.DLL", kAll, 0, {}},
    {"MCP_KLD.DLL", kAll, 0, {}},
    {"XDEV.DLL", kAll, 0, {}},
    {"XDEV32.DLL", kAll, 0, {}},
    {"KLDREG32.EXE", kAll, 0, {}},
};

// Left behind by older releases; not in the archive, never placed.
const InstallRow kExtraDeleteList[2] = {
    {"MCARDSRV.DAT", kAll, kNoDirectory, {}},
    {"KLDPCSCR.EXE", kAll, kNoDirectory, {}},
};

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
