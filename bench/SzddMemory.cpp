// The SZDD encoder's working memory on one file: the peak of live heap
// bytes while Compress runs (its output included), above what was live
// before (the input), per input byte.
//
//   szdd_memory FILE
//
// Prints "INPUT-BYTES PEAK-BYTES BYTES-PER-BYTE OUTPUT-BYTES". Heap bytes
// are counted exactly by replacing the global allocation functions, so the
// figure does not depend on the allocator's page reuse or on the stack.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "szdd/Szdd.h"

namespace {

size_t g_live = 0;
size_t g_peak = 0;

void* Allocate(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live += malloc_usable_size(p);
  if (g_live > g_peak) g_peak = g_live;
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), {});
  if (in.empty()) {
    std::fprintf(stderr, "%s is empty\n", argv[1]);
    return 1;
  }
  const size_t before = g_live;
  g_peak = g_live;
  const std::vector<uint8_t> out = kld::szdd::Compress(in.data(), in.size());
  const size_t peak = g_peak - before;
  std::printf("%zu %zu %.2f %zu\n", in.size(), peak,
              static_cast<double>(peak) / static_cast<double>(in.size()),
              out.size());
  return 0;
}
