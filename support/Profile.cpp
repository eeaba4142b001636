#include "support/Profile.h"

#include "support/FileHelpers.h"

namespace kld {

namespace {
constexpr uint32_t kReadBuffer = kMaxProfileValue + 1;

// A profile path longer than a DOS path is refused like any file path: it
// may be the cut end of a longer one ("...\WIN" of "...\WIN.INI").
bool Fits(const CountedString& file) { return file.size() <= kMaxDosPath; }
}  // namespace

CountedString ProfileRead(Platform& platform, const CountedString& file,
                          const CountedString& section,
                          const CountedString& key,
                          const CountedString& defaultValue) {
  if (!Fits(file)) return defaultValue.Cut(kMaxProfileValue);
  std::string value = platform.ProfileGet(
      file.str(), section.str(), key.str(),
      defaultValue.Cut(kMaxProfileValue).str(), kReadBuffer);
  return CountedString(value).Cut(kMaxProfileValue);
}

bool ProfileWrite(Platform& platform, const CountedString& file,
                  const CountedString& section, const CountedString& key,
                  const CountedString& value) {
  if (!Fits(file)) return false;
  // No value at all deletes the key; an empty text would store "key=".
  return platform.ProfilePut(file.str(), section.str(), key.c_str(),
                             value.empty() ? nullptr : value.c_str());
}

bool ProfileEraseSection(Platform& platform, const CountedString& file,
                         const CountedString& section) {
  if (!Fits(file)) return false;
  return platform.ProfilePut(file.str(), section.str(), nullptr, nullptr);
}

}  // namespace kld
