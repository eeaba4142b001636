#include "platform/host/HostState.h"

namespace kld {

int32_t HostPlatform::UiMessageBox(const std::string&, const std::string&,
                                   uint32_t) {
  return 0;
}
WindowHandle HostPlatform::UiFindWindow(const std::string&,
                                        const std::string&) {
  return 0;
}
intptr_t HostPlatform::UiSendMessage(WindowHandle, uint32_t, uintptr_t,
                                     intptr_t) {
  return 0;
}
bool HostPlatform::UiPumpOne() { return false; }
void HostPlatform::UiWaitForMessage(uint32_t) {}
uint32_t HostPlatform::ProgramStart(const std::string&, int) { return 2; }
std::vector<TaskEntry> HostPlatform::TaskList() { return {}; }
bool HostPlatform::TaskPostMessage(uint32_t, uint32_t, uintptr_t, intptr_t) {
  return false;
}
uint32_t HostPlatform::VerInfoSize(const std::string&) { return 0; }
bool HostPlatform::VerInfoRead(const std::string&, uint32_t, void*) {
  return false;
}
bool HostPlatform::VerQuery(const void*, const std::string&, const void*&,
                            uint32_t&) {
  return false;
}
int32_t HostPlatform::LzInit(FileHandle) { return -1; }
int32_t HostPlatform::LzCopy(int32_t, FileHandle) { return -1; }
void HostPlatform::LzClose(int32_t) {}

}  // namespace kld
