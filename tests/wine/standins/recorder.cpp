// Takes the place of a program that is only started: leaves "started" and
// its command words in the trail and in recorder.log in the current
// directory.
#include <string>

#include "Trail.h"

int main() {
  std::string line = std::string("started ") + standin::CommandTail();
  standin::Trail("RECORDER", line.c_str());
  HANDLE file = CreateFileA("recorder.log", FILE_APPEND_DATA, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  line += "\r\n";
  DWORD done = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  CloseHandle(file);
  return 0;
}
