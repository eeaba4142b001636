#include "support/Numbers.h"

#include <string>

namespace kld {

CountedString NumberText(int32_t value, int width) {
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string digits = std::to_string(magnitude);
  if (width > 0 && digits.size() < static_cast<size_t>(width)) {
    size_t pad = static_cast<size_t>(width) - digits.size();
    if (pad > CountedString::kMax) pad = CountedString::kMax;
    digits.insert(0, pad, '0');
  }
  if (value < 0) digits.insert(0, 1, '-');
  return CountedString(digits);
}

CountedString HexText(uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint32_t v = value; v != 0; v >>= 4) out.insert(0, 1, kHex[v & 15]);
  if (digits > 0 && out.size() < static_cast<size_t>(digits)) {
    size_t pad = static_cast<size_t>(digits) - out.size();
    if (pad > CountedString::kMax) pad = CountedString::kMax;
    out.insert(0, pad, '0');
  }
  return CountedString(out);
}

CountedString BytesHex(const uint8_t* bytes, int start, int count) {
  CountedString out;
  if (start < 0 || count <= 0 || !bytes) return out;
  for (int i = 0; i < count && out.size() < CountedString::kMax; ++i) {
    out += HexText(bytes[start + i], 2);
  }
  return out;
}

}  // namespace kld
