// The version-resource reader on any file (PE, NE or neither).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/VersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    char dir[] = "/tmp/kld-fuzz-ver-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/FUZZ.DLL";
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  std::vector<uint8_t> block;
  if (!kld::host::ReadVersionResource(path, block)) return 0;
  const void* value = nullptr;
  uint32_t length = 0;
  if (kld::host::QueryVersionValue(block.data(), "\\", value, length)) {
    const uint8_t* p = static_cast<const uint8_t*>(value);
    if (p < block.data() || p + length > block.data() + block.size())
      std::abort();
  }
  kld::host::QueryVersionValue(block.data(), "\\VarFileInfo\\Translation",
                               value, length);
  return 0;
}
