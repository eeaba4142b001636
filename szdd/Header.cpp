// The 14-byte header, read and written in one place: signature (8 bytes),
// mode, last name character, uncompressed length (32 bits, little-endian).
#include <cstring>

#include "szdd/Szdd.h"

namespace kld::szdd {

const uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

namespace {

constexpr size_t kModeOffset = 8;
constexpr size_t kNameCharOffset = 9;
constexpr size_t kLengthOffset = 10;

}  // namespace

// The size test comes first so that memcmp never reads past a buffer shorter than the signature.
bool HasSignature(const uint8_t* data, size_t size) {
  return size >= sizeof kSignature &&
         std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

// On false, header is left untouched. The mode is stored unchecked; Expand rejects values other
// than kModeA.
bool ReadHeader(const uint8_t* data, size_t size, Header& header) {
  if (!HasSignature(data, size) || size < kHeaderSize) return false;
  header.mode = data[kModeOffset];
  header.lastNameChar = data[kNameCharOffset];
  const uint8_t* length = data + kLengthOffset;
  // Bytes 00 01 00 00 give 256. The top byte is widened first, as 0x80 or more shifted by 24 would
  // overflow int.
  header.declaredLength = length[0] | (length[1] << 8) | (length[2] << 16) |
                          (uint32_t{length[3]} << 24);
  return true;
}

void WriteHeader(const Header& header, uint8_t out[kHeaderSize]) {
  std::memcpy(out, kSignature, sizeof kSignature);
  out[kModeOffset] = header.mode;
  out[kNameCharOffset] = header.lastNameChar;
  // Shifting keeps the order independent of the host: 0x1234 is stored as 34 12 00 00.
  for (unsigned b = 0; b < 4; ++b)
    out[kLengthOffset + b] =
        static_cast<uint8_t>(header.declaredLength >> (8 * b));
}

}  // namespace kld::szdd
