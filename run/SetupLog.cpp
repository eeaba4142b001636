// The setup log and the logged file operations.
#include "run/SetupLog.h"

#include <string>

#include "run/Release.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"

namespace kld::run {

namespace {

// The text of a line is cut so that its CR LF always fits the 255
// characters: a line never runs on into the next.
constexpr size_t kMaxLogText = CountedString::kMax - 2;

// Entry names, answers and paths come from outside and may hold a line
// break or another control character; shown as '?', a line stays one line.
CountedString ShownInLog(const CountedString& text) {
  std::string shown = text.Cut(kMaxLogText).str();
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return shown;
}

}  // namespace

void LogLine(RunContext& ctx, const CountedString& text) {
  // The log never stops a run: a line that cannot be written is lost.
  // Each line is opened, written and closed: a run killed at any point
  // leaves every line before it in the file.
  try {
    const bool there = ctx.logThere;
    ctx.logThere = false;
    ctx.logThere =
        AppendTextLine(ctx.platform, LogPath(ctx), ShownInLog(text), there);
  } catch (...) {
  }
}

bool RemoveLog(RunContext& ctx) {
  ctx.logThere = false;
  return FileRemove(ctx.platform, LogPath(ctx));
}

void LogError(RunContext& ctx, RunError code, const CountedString& text) {
  LogLine(ctx, "  ERROR: " + text);
  ctx.runErrorCode = code;
}

void AbortWithError(RunContext& ctx, RunError code, const CountedString& text) {
  LogError(ctx, code, text);
  RaiseError("");
}

bool RenameLogged(RunContext& ctx, const CountedString& from,
                  const CountedString& to) {
  if (FileRename(ctx.platform, from, to)) {
    LogLine(ctx, "  renamed " + from + " -> " + to);
    return true;
  }
  LogError(ctx, kErrFilesInUse, "cannot rename " + from + " -> " + to);
  return false;
}

bool CopyLogged(RunContext& ctx, const CountedString& from,
                const CountedString& to) {
  if (CopyFileReplacing(ctx.platform, from, to)) {
    LogLine(ctx, "  copied: " + from + " -> " + to);
    return true;
  }
  LogCopyFailed(ctx, from, to);
  return false;
}

bool CopyLogged(RunContext& ctx, const CountedString& from,
                const RawBytes& bytesOfFrom, const CountedString& to) {
  if (WriteFileReplacing(ctx.platform, from, bytesOfFrom, to)) {
    LogLine(ctx, "  copied: " + from + " -> " + to);
    return true;
  }
  LogCopyFailed(ctx, from, to);
  return false;
}

void LogCopyFailed(RunContext& ctx, const CountedString& from,
                   const CountedString& to) {
  LogError(ctx, kErrFileNotWritten, "cannot copy " + from + " -> " + to);
}

bool DeleteLogged(RunContext& ctx, const CountedString& path) {
  if (FileRemove(ctx.platform, path)) {
    LogLine(ctx, "  deleted: " + path);
    return true;
  }
  LogError(ctx, kErrFilesInUse, "cannot delete " + path);
  return false;
}

}  // namespace kld::run
