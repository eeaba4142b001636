// Texts and paths: NUL-terminated copies for the platform, upper-casing,
// trimming, search and replace, path parts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/CountedString.h"

namespace kld {

// Copies text and a NUL into dest (room for text.size() + 1); returns dest.
char* ToCText(char* dest, const CountedString& text);
// As ToCText, at most max characters.
char* ToCTextMax(char* dest, const CountedString& text, size_t max);
// The characters before the NUL, at most 255; nullptr gives the empty text.
CountedString FromCText(const char* ctext);

// Windows-1252 upper-casing as CharUpperBuffA does it in a Western locale:
// a-z and the accented letters; digits and punctuation unchanged.
CountedString UpperText(const CountedString& text);
// The 256-byte table UpperText maps each byte through.
const uint8_t* AnsiUpperTable();
// Without leading and trailing blanks (character 32 only; tabs stay).
CountedString TrimBlanks(const CountedString& text);

// 1-based position of find in text (exact bytes), 0 when absent or empty.
size_t TextPosition(const CountedString& find, const CountedString& text);

// Replaces the first occurrence of find (letter case ignored) in text by
// replacement, cutting to max. False (text unchanged) when not found or find
// is empty.
bool ReplaceFirst(const CountedString& find, const CountedString& replacement,
                  CountedString& text, size_t max = CountedString::kMax);

// Appends "\" unless the path ends with one; the empty text becomes "\".
CountedString WithBackslash(const CountedString& path,
                            size_t max = CountedString::kMax);
// Up to and including the last ":" or "\"; empty when it has neither.
CountedString PathPart(const CountedString& path);
// After the last ":" or "\"; the whole path when it has neither.
CountedString NamePart(const CountedString& path);

}  // namespace kld
