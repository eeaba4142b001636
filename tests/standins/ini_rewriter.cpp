// Rewrites an INI file in place, the way a program that keeps its own copy
// of the file writes it back: opened with truncation, one write per
// section, closed; without the setup's lock. Writes its copy once and
// prints "ready", then once more for every line on its standard input,
// and ends when that closes.
//   ini_rewriter <host path>
// Its copy: sections [Writer0] ... [Writer7], each with keys Key0 ... Key4
// ("Key2=value 2 of writer 5"), CR LF line ends.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Sections() {
  std::vector<std::string> sections;
  for (int s = 0; s < 8; ++s) {
    std::string text = "[Writer" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 5; ++k) {
      text += "Key" + std::to_string(k) + "=value " + std::to_string(k) +
              " of writer " + std::to_string(s) + "\r\n";
    }
    if (s < 7) text += "\r\n";
    sections.push_back(text);
  }
  return sections;
}

bool Rewrite(const char* path, const std::vector<std::string>& sections) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (const std::string& s : sections) {
    ok = write(fd, s.data(), s.size()) == ssize_t(s.size()) && ok;
    sched_yield();  // room for a reader between two writes
  }
  return close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ini_rewriter <host path>\n");
    return 2;
  }
  const std::vector<std::string> sections = Sections();
  if (!Rewrite(argv[1], sections)) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buf[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n' && !Rewrite(argv[1], sections)) {
        std::perror(argv[1]);
        return 1;
      }
    }
  }
}
