// The exchange with the registration companion kldreg32.exe through
// WIN.INI [KLDSCARD], and the 32-bit installs built on it.
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

// The companion's answer, upper-cased; empty when none came in 5 looks.
CountedString RunRegistrationCompanion(RunContext& ctx,
                                       const CountedString& command);
bool Win32Install(RunContext& ctx);
bool Win32Uninstall(RunContext& ctx);
bool Win32MouseUninstall(RunContext& ctx);
bool Win32PcscInstall(RunContext& ctx);
bool Win32PcscUninstall(RunContext& ctx);
// "_" -> degree sign (0xB0), then blank -> "_".
CountedString EncodeReaderName(const CountedString& text);

}  // namespace kld
