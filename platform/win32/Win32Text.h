// Code-page conversions shared by the Windows backend's services.
#pragma once

#include <string>

namespace kld {
namespace win32 {

std::string OemToAnsi(const std::string& text);
std::string AnsiToOem(const std::string& text);

}  // namespace win32
}  // namespace kld
