#include <vector>

#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"

namespace kld {

namespace {

constexpr int32_t kBufferSize = 4096;
constexpr int32_t kFlushAt = 3840;
constexpr uint8_t kEndOfText = 26;  // ^Z

// Takes the lines of buf[0, limit) and adds them; true when the text ended
// there (a NUL or a ^Z).
// Whether bytes other than line ends and end marks follow buf[pos] before
// limit (the end mark of the last pass excluded by the caller's limit).
bool TextFollows(const uint8_t* buf, int32_t pos, int32_t limit) {
  for (int32_t i = pos + 1; i < limit; ++i)
    if (buf[i] != 0 && buf[i] != kEndOfText && buf[i] != '\r' && buf[i] != '\n')
      return true;
  return false;
}

bool TakeLines(TStrings& list, const uint8_t* buf, int32_t limit, bool& whole) {
  int32_t pos = 0;
  while (pos < limit) {
    char line[CountedString::kMax];
    size_t length = 0;
    bool begun = false;
    for (;;) {
      if (pos >= limit) {
        // Every pass ends with a line feed or the end mark; kept for safety.
        if (begun) list.Add(CountedString(std::string_view(line, length)));
        return false;
      }
      uint8_t c = buf[pos];
      if (c == 0 || c == kEndOfText) {
        if (TextFollows(buf, pos, limit)) whole = false;
        if (begun) list.Add(CountedString(std::string_view(line, length)));
        return true;
      }
      ++pos;
      if (c == '\r' || c == '\n') {
        if (c == '\r' && pos < limit && buf[pos] == '\n') ++pos;
        list.Add(CountedString(std::string_view(line, length)));
        break;
      }
      begun = true;
      if (length < CountedString::kMax) {
        line[length++] = static_cast<char>(c);
      } else {
        whole = false;
      }
    }
  }
  return false;
}

}  // namespace

void TStrings::LoadFromStream(TStream& stream) {
  Clear();
  loadedWhole_ = true;
  // One more byte than a pass reads, for the end mark.
  std::vector<uint8_t> buf(kBufferSize + 1);
  int32_t leftover = 0;
  for (;;) {
    int32_t want = kBufferSize - leftover;
    int32_t got = stream.Read(buf.data() + leftover, want);
    if (got < 0) got = 0;
    int32_t total = leftover + got;
    int32_t limit;
    if (got < want) {
      buf[static_cast<size_t>(total)] = kEndOfText;
      limit = total + 1;
    } else {
      // Lines up to the last line feed; the rest waits for the next pass.
      int32_t lf = kBufferSize - 1;
      while (lf >= 1 && buf[static_cast<size_t>(lf)] != '\n') --lf;
      if (lf < 1) RaiseError("Line too long");
      limit = lf + 1;
    }
    // A text ended by a NUL or ^Z in a full pass has more behind it.
    if (TakeLines(*this, buf.data(), limit, loadedWhole_)) {
      if (got == want) loadedWhole_ = false;
      return;
    }
    if (got < want) return;
    leftover = total - limit;
    std::memmove(buf.data(), buf.data() + limit, static_cast<size_t>(leftover));
  }
}

void TStrings::SaveToStream(TStream& stream) {
  std::vector<char> buf(kBufferSize);
  int32_t used = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (used >= kFlushAt) {
      WriteAll(stream, buf.data(), used);
      used = 0;
    }
    CountedString line = Get(i);
    std::memcpy(buf.data() + used, line.data(), line.size());
    used += static_cast<int32_t>(line.size());
    buf[static_cast<size_t>(used++)] = '\r';
    buf[static_cast<size_t>(used++)] = '\n';
  }
  WriteAll(stream, buf.data(), used);
}

}  // namespace kld
