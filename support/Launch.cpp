#include "support/Launch.h"

namespace kld {

namespace {
// The command line and its NUL share the 255 characters of a counted string.
constexpr size_t kMaxCommandLine = 254;
}  // namespace

CountedString QuotedProgram(const CountedString& program) {
  if (program.Find(" ") == CountedString::npos &&
      program.Find("\t") == CountedString::npos)
    return program;
  return "\"" + program + "\"";
}

CountedString CommandLine(const CountedString& program,
                          const CountedString& arguments) {
  return QuotedProgram(program) + " " + arguments;
}

uint32_t RunProgram(Platform& platform, const CountedString& commandLine) {
  // A cut command line would start something else than was asked for.
  if (commandLine.size() > kMaxCommandLine) return 0;
  return platform.ProgramStart(commandLine.str(), kShowNormal);
}

void PumpMessages(Platform& platform) {
  while (platform.UiPumpOne()) {
  }
}

void Delay(Platform& platform, int32_t milliseconds) {
  if (milliseconds <= 0) return;
  uint32_t start = platform.SysTickCount();
  uint32_t deadline = start + static_cast<uint32_t>(milliseconds);
  for (;;) {
    // The time left, as a signed 32-bit difference: correct across both the
    // 2^31 and the 2^32 wrap of the tick count.
    int32_t remaining =
        static_cast<int32_t>(deadline - platform.SysTickCount());
    if (remaining <= 0) return;
    PumpMessages(platform);
    // The backend sleeps here until a message comes or the time is up.
    platform.UiWaitForMessage(static_cast<uint32_t>(remaining));
  }
}

}  // namespace kld
