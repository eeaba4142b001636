// The readers of texts from outside: date-time literals, table fields and
// escapes, tokens, command-line words and switches.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/CountedString.h"
#include "support/DateTime.h"
#include "support/Fields.h"
#include "support/Switches.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kld::CountedString text(bytes);

  kld::DateTime when = kld::ParseDateTimeLiteral(text, 1999);
  if (when < 0) std::abort();
  if (when > 0) {
    kld::DosStamp stamp = kld::StampFromDateTime(when);
    if (stamp != 0 && kld::DateTimeFromStamp(stamp) <= 0) std::abort();
  }

  int fields = kld::FieldCount(text);
  for (int n = -1; n <= fields && n < 40; ++n) {
    kld::FieldText(n, text);
    kld::FieldNumber(n, text);
  }
  kld::UnescapeField(text);
  kld::ParseWholeNumber(text);
  for (int n = 0; n < 4; ++n) kld::TokenTrimmed("=", n, text);

  std::vector<kld::CountedString> words = kld::SplitCommandWords(bytes);
  words.insert(words.begin(), kld::CountedString("C:\\SETUP\\Inst7316.exe"));
  for (const auto& word : words) {
    if (word.size() > kld::CountedString::kMax) std::abort();
    for (size_t i = 0; i < word.size(); ++i)
      if (static_cast<unsigned char>(word[i]) <= 32) std::abort();
  }
  kld::HasSwitchIn(words, "scn");
  kld::SwitchValueIn(words, "scn", "QUADRELLO");
  return 0;
}
