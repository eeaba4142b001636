// The 32-bit card server: task MCARDS32 with an exit window of class
// MCARDSRVEXIT8687234. It ends on the window's message 0x0400 or on WM_QUIT
// in its queue. "stubborn" ignores both; "nowindow" has no exit window.
#include "Trail.h"

namespace {

const char kClass[] = "MCARDSRVEXIT8687234";
bool stubborn = false;

LRESULT CALLBACK ExitWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  if (message == WM_USER) {
    standin::Trail("MCARDS32", "exit-message");
    if (!stubborn) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main() {
  stubborn = standin::HasWord("stubborn");
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!standin::HasWord("nowindow")) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ExitWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClass;
    RegisterClassA(&windowClass);
    CreateWindowA(kClass, "MCARDS32", 0, 0, 0, 0, 0, nullptr, nullptr, instance,
                  nullptr);
  }
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists now
  DWORD start = GetTickCount();
  standin::Trail("MCARDS32", "ready");
  // Runs at most five minutes, so that no test leaves it behind; longer
  // than any test waits for it.
  while (GetTickCount() - start < 300000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        standin::Trail("MCARDS32", "quit-message");
        if (!stubborn) {
          standin::Trail("MCARDS32", "ended");
          return 0;
        }
        continue;
      }
      DispatchMessageA(&msg);
    }
  }
  standin::Trail("MCARDS32", "timeout");
  return 0;
}
