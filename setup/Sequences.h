// The four run sequences: install, full uninstall, mouse-driver removal and
// PC/SC-driver removal, and the removal phase the first two share.
#pragma once

#include "install/ListOperations.h"
#include "run/RunContext.h"

namespace kld::setup {

// Undoes an earlier install; the files in `kept` are left for the copy step
// of an install to replace.
void RemovalPhase(run::RunContext& ctx, const install::PathSet& kept);
// False when the install ended the run early (message 20): no end-of-run
// report follows.
[[nodiscard]] bool InstallSequence(run::RunContext& ctx);
// The uninstall sequences report a failure they recorded (they have no
// success message).
void FullUninstall(run::RunContext& ctx);
void MouseDriverRemoval(run::RunContext& ctx);
void PcscDriverRemoval(run::RunContext& ctx);

}  // namespace kld::setup
