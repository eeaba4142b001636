// The exchange with the registration companion kldreg32.exe through
// WIN.INI [KLDSCARD], and the 32-bit installs built on it.
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::integration {

// The companion's answer, upper-cased; empty when none came within 2.5 s.
// Returns once the companion has ended (or after at most 2 s more), so its
// file is free for the steps that follow.
[[nodiscard]] CountedString RunRegistrationCompanion(
    run::RunContext& ctx, const CountedString& command);
[[nodiscard]] bool Win32Install(run::RunContext& ctx);
[[nodiscard]] bool Win32Uninstall(run::RunContext& ctx);
[[nodiscard]] bool Win32MouseUninstall(run::RunContext& ctx);
[[nodiscard]] bool Win32PcscInstall(run::RunContext& ctx);
[[nodiscard]] bool Win32PcscUninstall(run::RunContext& ctx);

}  // namespace kld::integration
