/* A Windows GUI program that does nothing: under Wine its run time is
   Wine's own start-up, the floor under every Windows program's time. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine,
                   int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  return 0;
}
