// The trail the stand-ins leave for the tests: one line per event with the
// tick count, appended to the file that KLD_STANDIN_LOG names (nothing when
// it is unset).
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {

inline void Trail(const char* who, const char* event) {
  const char* path = std::getenv("KLD_STANDIN_LOG");
  if (path == nullptr || *path == '\0') return;
  // Several stand-ins append at once: retry while another one has it open.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char line[512];
      int n = std::snprintf(line, sizeof line, "%s %s @%lu\r\n", who, event,
                            static_cast<unsigned long>(GetTickCount()));
      DWORD done = 0;
      WriteFile(file, line, static_cast<DWORD>(n), &done, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(20);
  }
}

// The words after the program name, as one text.
inline const char* CommandTail() {
  const char* p = GetCommandLineA();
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

inline bool HasWord(const char* word) {
  return std::strstr(CommandTail(), word) != nullptr;
}

}  // namespace standin
