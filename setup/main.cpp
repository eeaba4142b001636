// Inst7316.exe / setupkld.exe: the setup program.

#include <cstdio>

#include "platform/PlatformFactory.h"
#include "platform/trace/TracingPlatform.h"
#include "setup/DryRun.h"
#include "setup/MainLine.h"
#include "setup/ProgramQuestions.h"

int main(int argc, char** argv) {
  // A shell's question about the program is answered there, without a
  // machine and without a run.
  if (kld::SystemHasConsole() &&
      kld::setup::AnswerProgramQuestion(argc, argv)) {
    return 0;
  }
  kld::setup::RunPlatform platform =
      kld::setup::PlatformForRun(kld::MakeSystemPlatformOrSayWhy());
  if (!platform.Get()) return 1;
  // The tracing view over it tells every failed write the system gave a
  // reason for (and with KLD_TRACE=1 every failed call).
  kld::trace::TracingPlatform traced(
      *platform.Get(), kld::trace::TracingPlatform::Asked(*platform.Get()));
  kld::run::RunContext ctx(traced);
  kld::setup::StartUp(ctx);
  const kld::setup::RunOutcome outcome = kld::setup::RunMainLine(ctx);
  // A dry run tells what the run would have changed, once it has ended.
  if (platform.dryRun) platform.dryRun->Report(outcome, stdout);
  return kld::setup::ExitCodeOf(outcome, traced.SysSetting("KLD_EXIT_CODE"));
}
