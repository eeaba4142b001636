// The four run sequences: install, full uninstall, mouse-driver removal and
// PC/SC-driver removal, and the removal phase the first two share.
#pragma once

#include "run/RunContext.h"

namespace kld::setup {

void RemovalPhase(run::RunContext& ctx);
// False when the install ended the run early (message 20): no end-of-run
// report follows.
[[nodiscard]] bool InstallSequence(run::RunContext& ctx);
void FullUninstall(run::RunContext& ctx);
void MouseDriverRemoval(run::RunContext& ctx);
void PcscDriverRemoval(run::RunContext& ctx);

}  // namespace kld::setup
