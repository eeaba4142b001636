// System facts and the tick count.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/Win32Calls.h"
#include "platform/win32/Win32Facts.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Text.h"

namespace os = kld::win32::os;

namespace kld {

namespace win32 {

bool RunsOnWin32s() {
  const DWORD version = os::GetVersion();
  return (version & 0x80000000u) != 0 && LOBYTE(LOWORD(version)) < 4;
}

bool RunsOnWine() {
  // Asked once: the system underneath does not change while the program
  // runs (a personality only changes what the table's calls answer).
  static const bool wine = [] {
    HMODULE ntdll = os::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr &&
           os::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// NT writes every profile change through; so do Wine's profile functions,
// whichever Windows version the prefix reports.
bool CachesProfiles() {
  return (os::GetVersion() & 0x80000000u) != 0 && !RunsOnWine();
}

}  // namespace win32

uint32_t Win32Platform::SysTickCount() { return os::GetTickCount(); }

std::string Win32Platform::SysWindowsDirectory() {
  char buffer[MAX_PATH];
  UINT n = os::GetWindowsDirectoryA(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string dir(buffer, n);
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

SystemError Win32Platform::SysLastError() {
  const DWORD error = os::GetLastError();
  os::SetLastError(0);
  SystemError said;
  if (error == 0) return said;
  said.notThere = error == ERROR_FILE_NOT_FOUND ||
                  error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_EXISTS ||
                  error == ERROR_ALREADY_EXISTS;
  char buffer[256];
  DWORD n = os::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, buffer, sizeof buffer, nullptr);
  // The system's text ends with a line break; a line of ours does not.
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' ||
                   buffer[n - 1] == ' ' || buffer[n - 1] == '.')) {
    --n;
  }
  said.text = std::string(buffer, n);
  if (said.text.empty()) said.text = "error " + std::to_string(error);
  return said;
}

uint16_t Win32Platform::SysVersion() {
  return static_cast<uint16_t>(os::GetVersion() & 0xFFFF);
}

std::string Win32Platform::SysModulePath() {
  char buffer[MAX_PATH];
  DWORD n = os::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  return win32::AnsiToOem(std::string(buffer, n));
}

std::string Win32Platform::SysCommandTail() {
  const char* line = os::GetCommandLineA();
  if (line == nullptr) return "";
  const char* p = line;
  // The program name ends at its closing quote or at the first blank.
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

std::string Win32Platform::SysSetting(const std::string& name) {
  // The size asked for includes the terminating NUL; a value that grew
  // between the two calls is asked for again.
  std::vector<char> buffer(256);
  for (;;) {
    DWORD n = os::GetEnvironmentVariableA(name.c_str(), buffer.data(),
                                          static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n);
  }
}

// Win32s has no user language to report.
uint16_t Win32Platform::SysUserLanguage() {
  if (!os::Has(win32::Call::GetUserDefaultLangID)) return 0;
  return os::GetUserDefaultLangID();
}

bool Win32Platform::SysIsWine() { return win32::RunsOnWine(); }

}  // namespace kld
