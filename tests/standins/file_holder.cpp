// Holds a file the way another program would: open (or, with --map, mapped
// with its descriptor closed) until standard input closes or it is killed.
// Prints "ready" once it holds the file.
//   file_holder [--map] <host path>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool map = argc == 3 && std::strcmp(argv[1], "--map") == 0;
  if (argc != (map ? 3 : 2)) {
    std::fprintf(stderr, "usage: file_holder [--map] <host path>\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return 1;
  }
  if (map) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0 ||
        mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED,
             fd, 0) == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    close(fd);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
