#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Mylist/Mylist.h"

namespace kld {

void WriteAll(TStream& stream, const void* buffer, int32_t count) {
  if (count == 0) return;
  if (stream.Write(buffer, count) != count) RaiseError("WriteError");
}

int32_t THandleStream::Read(void* buffer, int32_t count) {
  int32_t got = platform_.DosRead(handle_, buffer, count);
  // A failed read is no end of file: taken for one, a list loaded from a
  // file would be saved back over it cut short.
  if (got < 0) RaiseError("ReadError");
  return got;
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  int32_t put = platform_.DosWrite(handle_, buffer, count);
  return put < 0 ? 0 : put;
}

int32_t THandleStream::Seek(int32_t offset, int origin) {
  return platform_.DosSeek(handle_, offset, origin);
}

TFileStream::TFileStream(Platform& platform, const CountedString& path,
                         int mode)
    : THandleStream(platform, -DosError::kInvalidHandle) {
  if (mode == kCreate) {
    handle_ = FileCreateHandle(platform, path);
    if (handle_ < 0) RaiseError("CreateError");
  } else {
    handle_ = FileOpenHandle(platform, path, mode);
    if (handle_ < 0) RaiseError("OpenError");
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) platform_.DosClose(handle_);
}

}  // namespace kld
