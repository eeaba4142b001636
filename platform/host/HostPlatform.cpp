#include "platform/host/HostPlatform.h"

#include "platform/host/HostState.h"

namespace kld {

HostPlatform::HostPlatform(HostConfig config)
    : state_(std::make_unique<State>(config)) {}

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
