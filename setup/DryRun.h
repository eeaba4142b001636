// KLD_DRY_RUN=1: the run works on a view of the machine (OverlayPlatform)
// that keeps its changes apart, and prints at its end what it would have
// changed; the machine stays as it was.
#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/overlay/OverlayPlatform.h"

namespace kld::setup {

// The system's platform, or a view of it when its settings ask for a dry
// run. The view owns the system's platform and the scratch machine, and
// writes the change set to standard output when it goes (at the end of
// main). nullptr, after telling the user on standard error, when a dry run
// is asked but cannot be made: the run must not go ahead for real then.
std::unique_ptr<Platform> DryRunIfAsked(std::unique_ptr<Platform> system);

// Makes the registration companion of a view over `system` answer as it
// does when its registry work is done.
void AnswerAsTheCompanion(overlay::OverlayPlatform& view, Platform& system);

}  // namespace kld::setup
