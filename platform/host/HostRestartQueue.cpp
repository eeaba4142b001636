// A machine on disk has no restart of its own to run a queue: its files in
// use wait for Windows through WININIT.INI alone.
#include "platform/host/HostPlatform.h"

namespace kld {

bool HostPlatform::DosQueueReplaceAtRestart(const std::string& /*from*/,
                                            const std::string& /*to*/) {
  return false;
}

}  // namespace kld
