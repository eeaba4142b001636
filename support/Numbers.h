// Numbers as decimal and hexadecimal text.
#pragma once

#include <cstdint>

#include "support/CountedString.h"

namespace kld {

// (-5, 2) -> "-05"; (7, 0) -> "7"; (123, 2) -> "123".
CountedString NumberText(int32_t value, int width);
// (10, 2) -> "0A"; (0, 0) -> "".
CountedString HexText(uint32_t value, int digits);
// HexText(byte, 2) of count bytes from start; empty when start < 0 or
// count <= 0.
CountedString BytesHex(const uint8_t* bytes, int start, int count);

}  // namespace kld
