#include "support/Profile.h"

namespace kld {

namespace {
constexpr uint32_t kReadBuffer = kMaxProfileValue + 1;
}  // namespace

CountedString ProfileRead(Platform& platform, const CountedString& file,
                          const CountedString& section,
                          const CountedString& key,
                          const CountedString& defaultValue) {
  std::string value = platform.ProfileGet(
      file.str(), section.str(), key.str(),
      defaultValue.Cut(kMaxProfileValue).str(), kReadBuffer);
  return CountedString(value).Cut(kMaxProfileValue);
}

bool ProfileWrite(Platform& platform, const CountedString& file,
                  const CountedString& section, const CountedString& key,
                  const CountedString& value) {
  // No value at all deletes the key; an empty text would store "key=".
  return platform.ProfilePut(file.str(), section.str(), key.c_str(),
                             value.empty() ? nullptr : value.c_str());
}

bool ProfileEraseSection(Platform& platform, const CountedString& file,
                         const CountedString& section) {
  return platform.ProfilePut(file.str(), section.str(), nullptr, nullptr);
}

}  // namespace kld
