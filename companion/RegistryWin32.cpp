#ifdef _WIN32
#include "companion/RegistryWin32.h"

#include <windows.h>

namespace kld::companion {
namespace {

// Windows NT refuses to delete a key that has subkeys: remove them first.
LONG DeleteTree(HKEY parent, const std::string& key) {
  HKEY handle;
  LONG rc = RegOpenKeyExA(parent, key.c_str(), 0, KEY_ALL_ACCESS, &handle);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  char name[256];
  for (;;) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(handle, 0, name, &size, nullptr, nullptr, nullptr,
                      nullptr) != ERROR_SUCCESS)
      break;
    if (DeleteTree(handle, name) != ERROR_SUCCESS) break;
  }
  RegCloseKey(handle);
  rc = RegDeleteKeyA(parent, key.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

bool RegistryWin32::SetValue(const std::string& key, const std::string& name,
                             const std::string& value) {
  HKEY handle;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

bool RegistryWin32::DeleteKey(const std::string& key) {
  return DeleteTree(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS;
}

bool RegistryWin32::DeleteKeyIfEmpty(const std::string& key) {
  HKEY handle;
  LONG rc =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  DWORD subkeys = 0, values = 0;
  rc = RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subkeys, nullptr,
                        nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return false;
  if (subkeys || values) return true;
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS;
}

bool RegistryWin32::DeleteValue(const std::string& key,
                                const std::string& name) {
  HKEY handle;
  LONG rc =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &handle);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  rc = RegDeleteValueA(handle, name.c_str());
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace kld::companion
#endif
