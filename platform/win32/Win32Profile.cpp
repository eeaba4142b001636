// Private profiles through the system's own profile functions.
#include <windows.h>

#include <vector>

#include "ini/Lookup.h"
#include "platform/win32/Win32Calls.h"
#include "platform/win32/Win32Facts.h"
#include "platform/win32/Win32Platform.h"

namespace os = kld::win32::os;

namespace kld {
namespace {

// Whether the file starts with a UTF-16 byte order mark. The profile
// functions of 3.1x and 9x read such a file as bytes and would put ANSI
// lines among its UTF-16 ones; those of NT read and write it as UTF-16.
// The setup holds neither, on any Windows: a read gives the default and a
// write is refused, the file stays as it is (as the host build does).
bool IsUtf16File(const std::string& file) {
  HANDLE handle = os::CreateFileA(
      file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  unsigned char mark[2] = {0, 0};
  DWORD got = 0;
  const bool utf16 = os::ReadFile(handle, mark, sizeof mark, &got, nullptr) &&
                     got == sizeof mark &&
                     ((mark[0] == 0xFF && mark[1] == 0xFE) ||
                      (mark[0] == 0xFE && mark[1] == 0xFF));
  os::CloseHandle(handle);
  return utf16;
}

}  // namespace

std::string Win32Platform::ProfileGet(const std::string& file,
                                      const std::string& section,
                                      const std::string& key,
                                      const std::string& defaultValue,
                                      uint32_t bufferSize) {
  if (bufferSize == 0) return "";
  const std::string path = Spelled(file);
  // The default, as the system answers it for a key it does not find.
  if (IsUtf16File(path)) {
    return ini::Lookup(nullptr, section, key, defaultValue, bufferSize);
  }
  std::vector<char> buffer(bufferSize, '\0');
  DWORD n = os::GetPrivateProfileStringA(section.c_str(), key.c_str(),
                                         defaultValue.c_str(), buffer.data(),
                                         bufferSize, path.c_str());
  return std::string(buffer.data(), n < bufferSize ? n : bufferSize - 1);
}

bool Win32Platform::ProfilePut(const std::string& file,
                               const std::string& section, const char* key,
                               const char* value) {
  const std::string path = Spelled(file);
  if (IsUtf16File(path)) return false;
  bool ok = os::WritePrivateProfileStringA(section.c_str(), key, value,
                                           path.c_str()) != 0;
  // All nulls write the cache out where there is one; elsewhere the call
  // would only read the file again.
  if (win32::CachesProfiles()) {
    os::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  }
  return ok;
}

}  // namespace kld
