// Program start and the task list.
#include <windows.h>
// The tool-help declarations need the base types above.
#include <tlhelp32.h>

#include <vector>

#include "platform/win32/Win32Platform.h"

namespace kld {
namespace {

// The program-start result as the 16-bit start reports failures: the
// file and path errors keep their numbers, a bad image is 11.
uint32_t StartErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return error;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
      return 11;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return 8;
    default:
      return 2;
  }
}

// "C:\X\mcards32.exe" reports as MCARDS32: the base name without its
// extension, upper-cased as the 16-bit task list spells module names.
std::string ModuleNameOf(const char* exeFile) {
  std::string name(exeFile);
  size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (!name.empty()) CharUpperBuffA(&name[0], static_cast<DWORD>(name.size()));
  return name;
}

}  // namespace

uint32_t Win32Platform::ProgramStart(const std::string& commandLine,
                                     int showMode) {
  // CreateProcess instead of WinExec: WinExec waits for the new program to
  // become idle, and the caller must not wait at all.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showMode);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return StartErrorOf(GetLastError());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 33;
}

std::vector<TaskEntry> Win32Platform::TaskList() {
  std::vector<TaskEntry> tasks;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return tasks;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more;
       more = Process32Next(snapshot, &entry)) {
    tasks.push_back(
        TaskEntry{entry.th32ProcessID, ModuleNameOf(entry.szExeFile)});
  }
  CloseHandle(snapshot);
  return tasks;
}

bool Win32Platform::TaskPostMessage(uint32_t task, uint32_t message,
                                    uintptr_t wParam, intptr_t lParam) {
  // A task is a process here; its queues are those of its threads.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool posted = false;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == task &&
        PostThreadMessageA(entry.th32ThreadID, message, wParam, lParam)) {
      posted = true;
    }
  }
  CloseHandle(snapshot);
  return posted;
}

}  // namespace kld
