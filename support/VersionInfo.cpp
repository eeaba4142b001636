#include "support/VersionInfo.h"

namespace kld {

bool ReadVersionValue(Platform& platform, const CountedString& path,
                      const char* subBlock, std::vector<uint8_t>& value) {
  const uint32_t size = platform.VerInfoSize(path.str());
  if (size == 0) return false;
  std::vector<uint8_t> block(size);
  const void* found = nullptr;
  uint32_t length = 0;
  if (!platform.VerInfoRead(path.str(), size, block.data()) ||
      !platform.VerQuery(block.data(), subBlock, found, length) || !found) {
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(found);
  value.assign(bytes, bytes + length);
  return true;
}

}  // namespace kld
