// The host INI engine on any file: reads and writes never crash, and a
// write leaves a file the engine reads its own value back from.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/IniEngine.h"

namespace {

std::string TempFile() {
  static std::string path = [] {
    char dir[] = "/tmp/kld-fuzz-ini-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/FUZZ.INI";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string path = TempFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data + 2, 1, size - 2, file);
  std::fclose(file);

  // Names drawn from the file itself, so that existing sections are hit.
  std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string section = content.substr(0, data[0] % 12);
  std::string key = content.substr(
      std::min<size_t>(data[0] % 12, content.size()), data[1] % 9);
  for (char& c : section)
    if (c == '\0' || c == '\n' || c == '\r' || c == ']') c = 'S';
  for (char& c : key)
    if (c == '\0' || c == '\n' || c == '\r' || c == '=' || c == '[') c = 'K';

  kld::host::IniGet(path, section, key, "###", 250);
  switch (data[1] & 3) {
    case 0:
      if (!key.empty() &&
          kld::host::IniPut(path, section, key.c_str(), "value") &&
          kld::host::IniGet(path, section, key, "###", 250) != "value")
        std::abort();
      break;
    case 1:
      kld::host::IniPut(path, section, key.c_str(), nullptr);
      break;
    case 2:
      kld::host::IniPut(path, section, nullptr, nullptr);
      break;
    default:
      kld::host::IniGet(path, "", "", "", 1);
      break;
  }
  return 0;
}
