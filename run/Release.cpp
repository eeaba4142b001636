#include "run/Release.h"

namespace kld::run {

DateTime ReleaseDateTime() {
  // The literal carries its year, so the year given for a literal without
  // one never counts.
  return ParseDateTimeLiteral(kVersionStamp, 0);
}

DosStamp ReleaseFileStamp() { return StampFromDateTime(ReleaseDateTime()); }

CountedString SetupFilePath(const RunContext& ctx) {
  return ctx.windowsDir + kSetupFileName;
}

CountedString LogPath(const RunContext& ctx) {
  return ctx.windowsDir + kLogFileName;
}

CountedString WinIniPath(const RunContext& ctx) {
  return ctx.windowsDir + "WIN.INI";
}

}  // namespace kld::run
