// Reads a message box from inside Windows: boxreader CAPTION SECONDS
// [yes|no|ok]. Waits up to SECONDS for a top-level window with exactly that
// caption ("*": any message box), prints "caption: " and "text: " lines (a
// carriage return shown as \r), and presses the button named, if any. Exit
// code 1 when no box came.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Search {
  const char* caption;
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM data) {
  Search* search = reinterpret_cast<Search*>(data);
  char title[256];
  bool any = std::strcmp(search->caption, "*") == 0;
  if (GetWindowTextA(window, title, sizeof title) >= 0 &&
      IsWindowVisible(window) &&
      (any ? GetDlgItem(window, 0xFFFF) != nullptr
           : std::strcmp(title, search->caption) == 0)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Search search = {argv[1], nullptr};
  DWORD limit = static_cast<DWORD>(std::atoi(argv[2])) * 1000;
  DWORD start = GetTickCount();
  while (search.found == nullptr && GetTickCount() - start < limit) {
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(100);
  }
  if (search.found == nullptr) {
    std::printf("no box\n");
    return 1;
  }
  // The text of a message box is its static control 0xFFFF.
  char text[1024] = "";
  GetDlgItemTextA(search.found, 0xFFFF, text, sizeof text);
  char caption[256] = "";
  GetWindowTextA(search.found, caption, sizeof caption);
  std::printf("caption: %s\n", caption);
  std::string shown;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\r') {
      shown += "\\r";
    } else if (*p == '\n') {
      shown += "\\n";
    } else {
      shown += *p;
    }
  }
  std::printf("text: %s\n", shown.c_str());
  if (argc > 3) {
    int id = std::strcmp(argv[3], "yes") == 0  ? IDYES
             : std::strcmp(argv[3], "no") == 0 ? IDNO
                                               : IDOK;
    HWND button = GetDlgItem(search.found, id);
    if (button == nullptr) return 3;
    PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
  std::fflush(stdout);
  return 0;
}
