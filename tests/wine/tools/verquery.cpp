// Prints what the version services report for each file named:
// verquery PATH...  One line per file: the path, a tab, the version text of
// the fixed file information ("4.00.1.2": the minor half with two digits),
// a tab, the first translation as 8 hex digits; "-" where there is none;
// then a tab and the support library's FileVersionText of the file.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformFactory.h"
#include "support/SystemFacts.h"

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatform(error);
  for (int i = 1; i < argc; ++i) {
    std::string version = "-", translation = "-";
    uint32_t size = platform->VerInfoSize(argv[i]);
    std::vector<uint8_t> block(size);
    if (size != 0 && platform->VerInfoRead(argv[i], size, block.data())) {
      const void* value = nullptr;
      uint32_t length = 0;
      if (platform->VerQuery(block.data(), "\\", value, length) &&
          length >= sizeof(VS_FIXEDFILEINFO)) {
        const VS_FIXEDFILEINFO* fixed =
            static_cast<const VS_FIXEDFILEINFO*>(value);
        char text[64];
        std::snprintf(text, sizeof text, "%u.%02u.%u.%u",
                      static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                      static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                      static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
        version = text;
      }
      if (platform->VerQuery(block.data(), "\\VarFileInfo\\Translation", value,
                             length) &&
          length >= 4) {
        const WORD* pair = static_cast<const WORD*>(value);
        char text[16];
        std::snprintf(text, sizeof text, "%04x%04x", pair[0], pair[1]);
        translation = text;
      }
    }
    std::string text = kld::FileVersionText(*platform, argv[i]).str();
    std::printf("%s\t%s\t%s\t%s\n", argv[i], version.c_str(),
                translation.c_str(), text.empty() ? "-" : text.c_str());
  }
  return 0;
}
