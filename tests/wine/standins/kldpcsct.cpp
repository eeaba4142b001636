// The PC/SC tray program: an exit window of class KLDEXIT56577 that ends the
// program on message 0x0400; started with "close" it asks a running copy to
// end the same way and ends itself.
#include "Trail.h"

namespace {

const char kClass[] = "KLDEXIT56577";

LRESULT CALLBACK ExitWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  if (message == WM_USER) {
    standin::Trail("KLDPCSCT", "exit-message");
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main() {
  if (standin::HasWord("close")) {
    standin::Trail("KLDPCSCT", "close");
    HWND running = FindWindowA(kClass, nullptr);
    if (running != nullptr) SendMessageA(running, WM_USER, 0, 0);
    return 0;
  }
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ExitWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClass;
  RegisterClassA(&windowClass);
  if (CreateWindowA(kClass, "KLDPCSCT", 0, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr) == nullptr) {
    return 1;
  }
  // A test that forgets the program does not leave it behind for long;
  // longer than any test waits for it.
  SetTimer(nullptr, 0, 300000, nullptr);
  standin::Trail("KLDPCSCT", "ready");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageA(&msg);
  }
  standin::Trail("KLDPCSCT", "ended");
  return 0;
}
