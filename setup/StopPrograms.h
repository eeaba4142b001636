// Asking running card programs (the PC/SC tray program, the card servers) to
// end before files are replaced.
#pragma once

#include "run/RunContext.h"

namespace kld::setup {

constexpr const char* kTrayExitClass = "KLDEXIT56577";
constexpr const char* kCardServerExitClass = "MCARDSRVEXIT8687234";
constexpr uint32_t kWmUser = 0x0400;
constexpr uint32_t kWmQuit = 0x0012;

[[nodiscard]] bool StopTrayProgram(run::RunContext& ctx);
[[nodiscard]] bool StopCardServers(run::RunContext& ctx);

}  // namespace kld::setup
