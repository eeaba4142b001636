// The setup log and the logged file operations.
#include "setup/SetupLog.h"

#include "support/Excpt.h"
#include "support/FileHelpers.h"

namespace kld {

CountedString LogPath(const RunContext& ctx) {
  return ctx.windowsDir + "setupkld.log";
}

void LogLine(RunContext& ctx, const CountedString& text) {
  // The log never stops a run: a line that cannot be written is lost.
  try {
    AppendTextLine(ctx.platform, LogPath(ctx), text);
  } catch (...) {
  }
}

void LogError(RunContext& ctx, uint8_t code, const CountedString& text) {
  LogLine(ctx, "  ERROR: " + text);
  ctx.runErrorCode = code;
}

void AbortWithError(RunContext& ctx, uint8_t code, const CountedString& text) {
  LogError(ctx, code, text);
  RaiseError("");
}

bool RenameLogged(RunContext& ctx, const CountedString& from,
                  const CountedString& to) {
  if (FileRename(ctx.platform, from, to)) {
    LogLine(ctx, "  renamed " + from + " -> " + to);
    return true;
  }
  LogError(ctx, 2, "cannot rename " + from + " -> " + to);
  return false;
}

bool CopyLogged(RunContext& ctx, const CountedString& from,
                const CountedString& to) {
  if (CopyFileData(ctx.platform, from, to)) {
    LogLine(ctx, "  copied: " + from + " -> " + to);
    return true;
  }
  LogError(ctx, 3, "cannot copy " + from + " -> " + to);
  return false;
}

bool DeleteLogged(RunContext& ctx, const CountedString& path) {
  if (FileRemove(ctx.platform, path)) {
    LogLine(ctx, "  deleted: " + path);
    return true;
  }
  LogError(ctx, 2, "cannot delete " + path);
  return false;
}

}  // namespace kld
