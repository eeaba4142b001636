// The setup log (WindowsDir + "setupkld.log"), the run error code, and the
// logged file operations.
#pragma once

#include <cstdint>
#include <vector>

#include "run/Messages.h"
#include "run/RunContext.h"
#include "support/CountedString.h"
#include "support/RawBytes.h"

namespace kld::run {

// Appends text + CR LF: the text cut to 253 characters so that the line end
// always fits, control characters shown as '?'; silent on failure.
void LogLine(RunContext& ctx, const CountedString& text);
// Removes the log (a new one begins with the next line); false when it is
// missing or cannot be removed.
[[nodiscard]] bool RemoveLog(RunContext& ctx);
// "  ERROR: " + text, then the run error code := code (also when the line
// was lost).
void LogError(RunContext& ctx, RunError code, const CountedString& text);
// LogError, then raises Excpt with an empty message.
[[noreturn]] void AbortWithError(RunContext& ctx, RunError code,
                                 const CountedString& text);
[[nodiscard]] bool RenameLogged(RunContext& ctx, const CountedString& from,
                                const CountedString& to);
// The copy takes the target's place in one step (CopyFileReplacing).
[[nodiscard]] bool CopyLogged(RunContext& ctx, const CountedString& from,
                              const CountedString& to);
// The same with the bytes of `from` read before (WriteFileReplacing): what
// the target gets is what the caller holds.
[[nodiscard]] bool CopyLogged(RunContext& ctx, const CountedString& from,
                              const RawBytes& bytesOfFrom,
                              const CountedString& to);
// The log line and code of a copy that could not be made.
void LogCopyFailed(RunContext& ctx, const CountedString& from,
                   const CountedString& to);
[[nodiscard]] bool DeleteLogged(RunContext& ctx, const CountedString& path);

}  // namespace kld::run
