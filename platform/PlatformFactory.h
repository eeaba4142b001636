// The platform of this build, made once in main(). Each backend implements
// it: the host backend from the environment (WINEPREFIX and the KLD_
// settings), the Windows backend from the running system.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Platform.h"

namespace kld {

// nullptr and a message for the user when there is no machine to run on.
std::unique_ptr<Platform> MakeSystemPlatform(std::string& error);

// For a program's main(): the platform, or nullptr after telling the user on
// standard error why there is none.
inline std::unique_ptr<Platform> MakeSystemPlatformOrSayWhy() {
  std::string error;
  std::unique_ptr<Platform> platform = MakeSystemPlatform(error);
  if (!platform) std::fprintf(stderr, "%s\n", error.c_str());
  return platform;
}

}  // namespace kld
