// The platform of this build, made once in main(). Each backend implements
// it: the host backend from the environment (WINEPREFIX and the KLD_
// settings), the Windows backend from the running system.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace kld {

// nullptr and a message for the user when there is no machine to run on.
std::unique_ptr<Platform> MakeSystemPlatform(std::string& error);

}  // namespace kld
