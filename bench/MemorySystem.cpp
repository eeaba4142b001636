/*
 * Lets libmspack read from a byte array and append to a vector through a table of callbacks over
 * MemoryFile structs. The file name given to Open is itself a cast MemoryFile pointer, and the
 * handle it returns is that same pointer, so the caller owns the struct and must keep it alive
 * while the decoder runs. Reads and seeks move the shared pos; writes leave it alone and grow the
 * sink.
 */
#include "bench/MemorySystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kld::bench {
namespace {

MemoryFile* File(mspack_file* f) { return reinterpret_cast<MemoryFile*>(f); }

mspack_file* Open(mspack_system*, const char* name, int) {
  MemoryFile* f = reinterpret_cast<MemoryFile*>(const_cast<char*>(name));
  f->pos = 0;
  return reinterpret_cast<mspack_file*>(f);
}

void Close(mspack_file*) {}

int Read(mspack_file* file, void* buffer, int bytes) {
  MemoryFile* f = File(file);
  if (bytes < 0) return -1;
  // With 30 bytes left, a request for 100 copies 30, and at the end the result is 0. Seek keeps
  // pos within size, so the subtraction cannot wrap.
  const size_t n = std::min(static_cast<size_t>(bytes), f->size - f->pos);
  std::memcpy(buffer, f->data + f->pos, n);
  f->pos += n;
  return static_cast<int>(n);
}

int Write(mspack_file* file, void* buffer, int bytes) {
  MemoryFile* f = File(file);
  if (bytes < 0 || f->sink == nullptr) return -1;
  const uint8_t* b = static_cast<const uint8_t*>(buffer);
  f->sink->insert(f->sink->end(), b, b + bytes);
  return bytes;
}

int Seek(mspack_file* file, off_t offset, int mode) {
  MemoryFile* f = File(file);
  off_t base = 0;
  if (mode == MSPACK_SYS_SEEK_CUR) base = static_cast<off_t>(f->pos);
  if (mode == MSPACK_SYS_SEEK_END) base = static_cast<off_t>(f->size);
  const off_t to = base + offset;
  if (to < 0 || to > static_cast<off_t>(f->size)) return -1;
  f->pos = static_cast<size_t>(to);
  return 0;
}

off_t Tell(mspack_file* file) { return static_cast<off_t>(File(file)->pos); }

void Message(mspack_file*, const char* format, ...) { (void)format; }

void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }

void Free(void* p) { std::free(p); }

// The source comes first here, the reverse of memmove's order.
void Copy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

mspack_system system = {Open,    Close, Read, Write, Seek,   Tell,
                        Message, Alloc, Free, Copy,  nullptr};

}  // namespace

mspack_system* MemorySystem() { return &system; }

}  // namespace kld::bench
