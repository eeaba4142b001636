// The four run sequences: install, full uninstall, mouse-driver removal and
// PC/SC-driver removal, and the removal phase the first two share.
#pragma once

#include "support/RunContext.h"

namespace kld {

void RemovalPhase(RunContext& ctx);
// False when the install ended the run early (message 20): no end-of-run
// report follows.
bool InstallSequence(RunContext& ctx);
void FullUninstall(RunContext& ctx);
void MouseDriverRemoval(RunContext& ctx);
void PcscDriverRemoval(RunContext& ctx);

}  // namespace kld
