// The names Windows keeps for its devices in every folder.
#pragma once

#include <string_view>

namespace kld {

// Windows opens a device for these names whatever extension follows
// ("nul.dll", "COM1.TXT"): it looks at the part before the first dot, with
// its trailing blanks dropped, in any letter case. COM and LPT take the
// superscript digits of the ANSI code page too.
[[nodiscard]] bool IsDeviceName(std::string_view name);

}  // namespace kld
