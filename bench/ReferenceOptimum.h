// The shortest SZDD encoding's size, computed the slow, obvious way: every
// earlier position with the same first three bytes is tried (no tree, no
// cut-off), then a plain shortest path over (position, items mod 8). The
// benchmark prints it beside the encoder's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kld::bench {

size_t ReferenceOptimumSize(const uint8_t* data, size_t size);

}  // namespace kld::bench
