// Holds a file open without sharing: holdfile PATH SECONDS. It leaves
// "held" in the trail once the file is open, and ends after SECONDS or on
// WM_QUIT.
#include <string>

#include "Trail.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    standin::Trail("HOLDFILE", "cannot-open");
    return 1;
  }
  standin::Trail("HOLDFILE", "held");
  DWORD limit = static_cast<DWORD>(std::stoul(argv[2])) * 1000;
  DWORD start = GetTickCount();
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  while (GetTickCount() - start < limit) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) &&
        msg.message == WM_QUIT) {
      break;
    }
  }
  CloseHandle(file);
  standin::Trail("HOLDFILE", "released");
  return 0;
}
