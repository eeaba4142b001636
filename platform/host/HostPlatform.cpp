#include "platform/host/HostPlatform.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/host/HostState.h"

namespace kld {

HostPlatform::HostPlatform(HostConfig config)
    : state_(std::make_unique<State>(config)) {
#ifdef __GLIBC__
  // Blocks of a megabyte or more go back to the system when freed. By
  // default glibc raises that limit to the largest block freed so far (up
  // to 32 MB), and a builder run then keeps the buffers of one payload
  // file resident while it compresses the next, larger one.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

HostPlatform::~HostPlatform() = default;

const HostConfig& HostPlatform::Config() const { return state_->config; }

std::string HostPlatform::HostPathOf(const std::string& windowsPath) {
  return state_->paths.HostPathOf(windowsPath);
}

host::HostPaths& HostPlatform::Paths() { return state_->paths; }

host::IniStore& HostPlatform::Profiles() { return state_->profiles; }

std::string HostPlatform::WindowsPathOf(const std::string& hostPath) {
  return state_->paths.WindowsPathOf(hostPath);
}

}  // namespace kld
