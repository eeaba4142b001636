// libmspack I/O over memory, so that its decoder is timed without the file
// system, the same as ours.
#pragma once

#include <mspack.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kld::bench {

// A "file name" for libmspack: a pointer to one of these, cast.
struct MemoryFile {
  const uint8_t* data = nullptr;  // reading: the bytes
  size_t size = 0;
  size_t pos = 0;
  std::vector<uint8_t>* sink = nullptr;  // writing: appended here
};

mspack_system* MemorySystem();

inline const char* AsName(MemoryFile& file) {
  return reinterpret_cast<const char*>(&file);
}

}  // namespace kld::bench
