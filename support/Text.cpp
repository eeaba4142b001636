#include "support/Text.h"

#include <array>

#include "platform/AnsiUpperTable.h"

namespace kld {

char* ToCText(char* dest, const CountedString& text) {
  std::memcpy(dest, text.data(), text.size());
  dest[text.size()] = '\0';
  return dest;
}

char* ToCTextMax(char* dest, const CountedString& text, size_t max) {
  size_t n = text.size() < max ? text.size() : max;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  return dest;
}

CountedString FromCText(const char* ctext) {
  if (!ctext) return CountedString();
  size_t n = 0;
  while (n < CountedString::kMax && ctext[n] != '\0') ++n;
  return CountedString(std::string_view(ctext, n));
}

namespace {

bool IsPathSeparator(char c) { return c == ':' || c == '\\'; }

// Index just behind the last ":" or "\", 0 when there is none.
size_t NameStart(const CountedString& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

const uint8_t* AnsiUpperTable() { return AnsiUpperTableOf1252(); }

CountedString UpperText(const CountedString& text) {
  const uint8_t* table = AnsiUpperTable();
  char out[CountedString::kMax];
  for (size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
  }
  return CountedString(std::string_view(out, text.size()));
}

CountedString TrimBlanks(const CountedString& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.Sub(begin, end - begin);
}

size_t TextPosition(const CountedString& find, const CountedString& text) {
  if (find.empty()) return 0;
  size_t at = text.Find(find.view());
  return at == CountedString::npos ? 0 : at + 1;
}

bool ReplaceFirst(const CountedString& find, const CountedString& replacement,
                  CountedString& text, size_t max) {
  size_t pos = TextPosition(UpperText(find), UpperText(text));
  if (pos == 0) return false;
  size_t at = pos - 1;
  CountedString result = text.Sub(0, at);
  result += replacement;
  result += text.Sub(at + find.size());
  text = result.Cut(max);
  return true;
}

CountedString WithBackslash(const CountedString& path, size_t max) {
  if (path.back() == '\\') return path.Cut(max);
  return (path + "\\").Cut(max);
}

CountedString PathPart(const CountedString& path) {
  return path.Sub(0, NameStart(path));
}

CountedString NamePart(const CountedString& path) {
  return path.Sub(NameStart(path));
}

}  // namespace kld
