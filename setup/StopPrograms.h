// Asking running card programs (the PC/SC tray program, the card servers) to
// end before files are replaced.
#pragma once

#include "support/RunContext.h"

namespace kld {

constexpr const char* kTrayExitClass = "KLDEXIT56577";
constexpr const char* kCardServerExitClass = "MCARDSRVEXIT8687234";
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmQuit = 0x0012;

bool StopTrayProgram(RunContext& ctx);
bool StopCardServers(RunContext& ctx);

}  // namespace kld
