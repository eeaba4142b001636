// The registry of exit windows announced on a machine: one small file per
// window in <prefix>/.kld-windows, naming its class, title and the abstract
// Unix socket its owner answers on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kld::host {

struct WindowEntry {
  std::string file;  // path of the registry file
  pid_t owner = 0;
  std::string className;
  std::string title;
  std::string socketName;  // abstract name, without the leading NUL
};

std::string WindowRegistryDir(const std::string& prefix);
// Newest announcement first, as the top of the window order.
std::vector<WindowEntry> ListWindows(const std::string& prefix);
bool ReadWindowEntry(const std::string& file, WindowEntry& entry);

// Names of window sockets begin so; an entry naming any other socket is not
// one of ours and is never connected to.
extern const char kWindowSocketStem[];

// A connected socket to the window's owner, -1 when nobody answers there.
int ConnectWindow(const std::string& socketName);
// Whether the owner still listens, without waiting when its queue of
// connections is full (it is then alive).
bool WindowAnswers(const std::string& socketName);

// One sent message on the wire, and its answer.
struct WindowMessage {
  uint32_t message = 0;
  uint32_t reserved = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
};

bool WriteAll(int fd, const void* data, size_t size);
// False on end of data, an error or timeoutMs passing (-1: no limit).
bool ReadAll(int fd, void* data, size_t size, int timeoutMs);

}  // namespace kld::host
