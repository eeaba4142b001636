// Program start, message pump and waiting.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

constexpr int kShowNormal = 5;

// The program's path as the first word of a command line: quoted when it
// holds a blank, since Windows (and the host) end an unquoted program name
// at the first blank: "C:\MY WIN\X.EXE" would start C:\MY.EXE.
[[nodiscard]] CountedString QuotedProgram(const CountedString& program);
// QuotedProgram(program) + " " + arguments.
[[nodiscard]] CountedString CommandLine(const CountedString& program,
                                        const CountedString& arguments);

// Starts the command line (at most 254 characters; a longer one starts
// nothing and gives 0) shown normally; does not wait. Above 31 means started.
[[nodiscard]] uint32_t RunProgram(Platform& platform,
                                  const CountedString& commandLine);
// Dispatches every queued message; returns when the queue is empty.
void PumpMessages(Platform& platform);
// Waits milliseconds by the tick count while serving the message queue; 0
// and negative return at once.
void Delay(Platform& platform, int32_t milliseconds);

}  // namespace kld
