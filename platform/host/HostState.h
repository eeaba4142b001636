// The inside of HostPlatform, shared by the files that implement its
// services.
#pragma once

#include <map>
#include <vector>

#include "platform/host/FileTable.h"
#include "platform/host/HostPaths.h"
#include "platform/host/HostPlatform.h"

namespace kld {

struct HostPlatform::State {
  explicit State(const HostConfig& c)
      : config(c), paths(c.prefix, c.currentDirectory) {}

  HostConfig config;
  host::HostPaths paths;
  host::FileTable files;
  size_t nextAnswer = 0;  // into config.answers
  // LZ handles: the source bytes read by LzInit, by handle.
  std::map<int32_t, std::vector<uint8_t>> lzSources;
  int32_t nextLz = 0;
};

}  // namespace kld
