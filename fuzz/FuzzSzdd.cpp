// The SZDD decoder on any bytes: never more than the declared length, never
// a crash, byte for byte what a plain reading through a ring window gives,
// held to the count of what the LZ library would deliver exactly where the
// count says so; every input survives a round trip through the encoder,
// which delivers exactly the declared length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "szdd/Szdd.h"

namespace {

// The format read the plain way: a 4096-byte ring of blanks, one byte at a
// time, every whole item up to the declared length (the header is whole).
std::vector<uint8_t> RingExpand(const uint8_t* data, size_t size) {
  const uint32_t declared = static_cast<uint32_t>(data[10]) |
                            static_cast<uint32_t>(data[11]) << 8 |
                            static_cast<uint32_t>(data[12]) << 16 |
                            static_cast<uint32_t>(data[13]) << 24;
  uint8_t ring[4096];
  std::memset(ring, ' ', sizeof ring);
  unsigned write = 4096 - 16;
  std::vector<uint8_t> out;
  auto put = [&](uint8_t c) {
    out.push_back(c);
    ring[write] = c;
    write = (write + 1) & 4095;
  };
  size_t in = kld::szdd::kHeaderSize;
  while (out.size() < declared && in < size) {
    const unsigned flags = data[in++];
    for (unsigned bit = 0; bit < 8 && out.size() < declared; ++bit) {
      if (flags >> bit & 1) {
        if (in >= size) return out;
        put(data[in++]);
        continue;
      }
      if (size - in < 2) return out;
      const unsigned pos = data[in] | (data[in + 1] & 0xF0u) << 4;
      const unsigned length = (data[in + 1] & 0x0Fu) + 3;
      in += 2;
      for (unsigned k = 0; k < length && out.size() < declared; ++k)
        put(ring[(pos + k) & 4095]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out, exactly;
  kld::szdd::ExpandStatus status = kld::szdd::Expand(data, size, out);
  const kld::szdd::StreamCount count = kld::szdd::CountStream(data, size);
  const kld::szdd::ExpandStatus exact =
      kld::szdd::ExpandExactly(data, size, exactly);
  if (count.status != (status == kld::szdd::ExpandStatus::kCutStream
                           ? kld::szdd::ExpandStatus::kOk
                           : status) ||
      out.size() != std::min<uint64_t>(count.delivered, count.declared) ||
      exactly != out ||
      (exact == kld::szdd::ExpandStatus::kOk) !=
          (status == kld::szdd::ExpandStatus::kOk &&
           count.delivered == count.declared))
    std::abort();
  if (status == kld::szdd::ExpandStatus::kOk && size >= 14) {
    uint32_t declared = static_cast<uint32_t>(data[10]) |
                        static_cast<uint32_t>(data[11]) << 8 |
                        static_cast<uint32_t>(data[12]) << 16 |
                        static_cast<uint32_t>(data[13]) << 24;
    if (out.size() != declared) std::abort();
  }
  if ((status == kld::szdd::ExpandStatus::kOk ||
       status == kld::szdd::ExpandStatus::kCutStream) &&
      out != RingExpand(data, size))
    std::abort();
  std::vector<uint8_t> packed = kld::szdd::Compress(data, size);
  std::vector<uint8_t> back;
  if (kld::szdd::ExpandExactly(packed.data(), packed.size(), back) !=
          kld::szdd::ExpandStatus::kOk ||
      back.size() != size || (size && std::memcmp(back.data(), data, size)))
    std::abort();
  return 0;
}
