// Loading a text file into a line list: any bytes load (or fail with the
// list's own error) and every line holds at most 255 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"

namespace {

class MemoryStream : public kld::TStream {
 public:
  MemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t Read(void* buffer, int32_t count) override {
    size_t n = size_ - pos_ < static_cast<size_t>(count)
                   ? size_ - pos_
                   : static_cast<size_t>(count);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t, int) override { return -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream stream(data, size);
  kld::TStringList list;
  try {
    list.LoadFromStream(stream);
  } catch (const kld::Excpt&) {
  }
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Get(i).size() > 255) std::abort();
  return 0;
}
