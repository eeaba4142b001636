// Version resources of files on the machine, through the host's reader.
#include <cstring>
#include <vector>

#include "platform/host/HostState.h"
#include "platform/host/VersionResource.h"

namespace kld {

uint32_t HostPlatform::VerInfoSize(const std::string& path) {
  std::vector<uint8_t> block;
  std::string host = state_->paths.HostPathOf(path);
  if (host.empty() || !host::ReadVersionResource(host, block)) return 0;
  return static_cast<uint32_t>(block.size());
}

// As GetFileVersionInfo: a smaller buffer gets the head of the block.
bool HostPlatform::VerInfoRead(const std::string& path, uint32_t size,
                               void* buffer) {
  std::vector<uint8_t> block;
  std::string host = state_->paths.HostPathOf(path);
  if (size == 0 || !buffer || host.empty() ||
      !host::ReadVersionResource(host, block)) {
    return false;
  }
  size_t copied = size < block.size() ? size : block.size();
  std::memcpy(buffer, block.data(), copied);
  // The block states its own length; a cut copy states the cut one, so that
  // a later query never reads past the buffer.
  if (copied >= 2 && copied < block.size()) {
    uint16_t stated = static_cast<uint16_t>(copied);
    std::memcpy(buffer, &stated, sizeof stated);
  }
  return true;
}

bool HostPlatform::VerQuery(const void* block, const std::string& subBlock,
                            const void*& value, uint32_t& length) {
  if (!block) return false;
  return host::QueryVersionValue(block, subBlock, value, length);
}

}  // namespace kld
