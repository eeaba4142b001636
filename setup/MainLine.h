// The main line of the setup program: start-up, run modes, confirmation,
// placing the setup file, the log header, the checks, the dispatch and the
// end-of-run report.
#pragma once

#include "run/RunContext.h"
#include "setup/RunOutcome.h"
#include "support/CountedString.h"

namespace kld::setup {

// Caption "KALDORAN", InitStartupPaths, command-line words, reader name.
void StartUp(run::RunContext& ctx);
// The whole run after start-up. Returns how it ended (main() turns that
// into the exit code).
RunOutcome RunMainLine(run::RunContext& ctx);

}  // namespace kld::setup
