// The Windows 3.1x serial-mouse pass-through driver in SYSTEM.INI and
// SETUP.INF.
#pragma once

#include "run/RunContext.h"

namespace kld::integration {

[[nodiscard]] bool Win16MouseInstall(run::RunContext& ctx);
[[nodiscard]] bool Win16MouseUninstall(run::RunContext& ctx);

}  // namespace kld::integration
