#include "integration/StarMoney.h"

#include "integration/LineEdits.h"
#include "run/SetupLog.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Mylist/Mylist.h"
#include "support/Profile.h"
#include "support/Text.h"

namespace kld::integration {

namespace {

// Every line of ours in DRVALL.INF holds the product name, the reader line
// too.
constexpr const char* kProductKey = "QUADRELLO";
constexpr const char* kReaderSection = "[CardReader]";
constexpr const char* kReaderLine =
    "3;KALDORAN;QUADRELLO;19980909;2;1=ct\\SMA;kaldoran\\Ifkldw16.dll";
constexpr const char* kReaderSettings = "KALDORAN QUADRELLO";

// Loads DRVALL.INF, drops our lines, adds the reader line below
// [CardReader] when asked, and saves it. A file that cannot be read whole or
// saved stays as it was, and the run records it (code 3): StarMoney would
// otherwise go on without the reader, or with ours after an uninstall.
bool RewriteDrvall(run::RunContext& ctx, const CountedString& path,
                   bool addReader) {
  try {
    TStringList list;
    list.LoadFromFile(ctx.platform, path);
    RemoveLinesContaining(list, kProductKey);
    if (addReader)
      InsertAfterLinesContaining(list, kReaderSection, kReaderLine);
    list.SaveToFileReplacing(ctx.platform, path);
    return true;
  } catch (const Excpt&) {
    LogError(ctx, run::kErrFileNotWritten, "cannot edit " + path);
    return false;
  }
}

}  // namespace

bool FindStarMoney(run::RunContext& ctx, CountedString& drvallPath) {
  drvallPath =
      WithBackslash(ProfileRead(ctx.platform, ctx.windowsDir + "SVERSION.INI",
                                "Versions", "smoney2", "")) +
      "DRVALL.INF";
  if (FileExists(ctx.platform, drvallPath)) return true;
  LogLine(ctx, "  Starmoney not found: " + drvallPath);
  return false;
}

bool StarMoneyInstall(run::RunContext& ctx) {
  LogLine(ctx, "STARMONEY_INSTALL");
  CountedString drvall;
  if (!FindStarMoney(ctx, drvall)) return false;
  return RewriteDrvall(ctx, drvall, true);
}

bool StarMoneyUninstall(run::RunContext& ctx) {
  LogLine(ctx, "STARMONEY_UNINSTALL");
  CountedString drvall;
  if (!FindStarMoney(ctx, drvall)) return false;
  if (!RewriteDrvall(ctx, drvall, false)) return false;
  const CountedString creader = PathPart(drvall) + "CREADER.INI";
  // A file without our entries takes both as done; only a refused write
  // leaves them behind, and the run says so.
  if (!ProfileEraseSection(ctx.platform, creader, kReaderSettings) ||
      !ProfileWrite(ctx.platform, creader, "CardReader", kReaderSettings, "")) {
    LogError(ctx, run::kErrFileNotWritten, "cannot edit " + creader);
    return false;
  }
  return true;
}

}  // namespace kld::integration
