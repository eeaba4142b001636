// The Windows 3.1x serial-mouse pass-through driver in SYSTEM.INI and
// SETUP.INF.
#pragma once

#include "support/RunContext.h"

namespace kld {

bool Win16MouseInstall(RunContext& ctx);
bool Win16MouseUninstall(RunContext& ctx);

}  // namespace kld
