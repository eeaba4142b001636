#include "support/Fields.h"

#include "support/Text.h"

namespace kld {

int FieldCount(const CountedString& row) {
  int count = 1;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == ',') ++count;
  }
  return count;
}

CountedString FieldText(int n, const CountedString& row) {
  if (n < 0) return CountedString();
  int field = 0;
  CountedString collected;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == ',') {
      if (field == n) break;
      ++field;
    } else if (field == n) {
      collected += row[i];
    }
  }
  if (field != n) return CountedString();
  return UnescapeField(collected);
}

CountedString FieldUpper(int n, const CountedString& row) {
  return UpperText(FieldText(n, row));
}

int32_t FieldNumber(int n, const CountedString& row) {
  CountedString field = FieldText(n, row);
  CountedString kept;
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  }
  return ParseWholeNumber(kept);
}

CountedString UnescapeField(const CountedString& text) {
  CountedString out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '#') {
      out += c;
      continue;
    }
    if (i + 1 == text.size()) break;  // a closing "#" stands for nothing
    char next = text[++i];
    switch (next) {
      case '#':
        out += '#';
        break;
      case 'K':
        out += ',';
        break;
      case 'N':
        out += '\n';
        break;
      case 'L':
        out += '\r';
        break;
      default:
        out += '#';
        out += next;
        break;
    }
  }
  return TrimBlanks(out);
}

CountedString TokenText(const CountedString& separator, int n,
                        const CountedString& text) {
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    if (separator.empty()) return CountedString();
    size_t at = text.Find(separator.view(), start);
    if (at == CountedString::npos) return CountedString();
    start = at + separator.size();
  }
  size_t end = separator.empty() ? CountedString::npos
                                 : text.Find(separator.view(), start);
  if (end == CountedString::npos) return text.Sub(start);
  return text.Sub(start, end - start);
}

CountedString TokenTrimmed(const CountedString& separator, int n,
                           const CountedString& text) {
  return TrimBlanks(TokenText(separator, n, text));
}

// Digits build the value; a "-" before any non-zero digit makes it negative;
// a "-" after one, or any other character, makes the whole text 0.
int32_t ParseWholeNumber(const CountedString& text) {
  uint32_t value = 0;  // wraps like the 32-bit arithmetic it stands for
  bool negative = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 10u + static_cast<uint32_t>(c - '0');
    } else if (c == '-' && value == 0) {
      negative = true;
    } else {
      return 0;
    }
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace kld
