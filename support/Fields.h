// Comma-separated table rows with escapes, tokens and whole numbers.
#pragma once

#include <cstdint>

#include "support/CountedString.h"

namespace kld {

int FieldCount(const CountedString& row);
// Field n (from 0), escapes resolved, blanks trimmed; empty beyond the last.
CountedString FieldText(int n, const CountedString& row);
CountedString FieldUpper(int n, const CountedString& row);
// FieldText reduced to "0123456789-" and read by ParseWholeNumber.
int32_t FieldNumber(int n, const CountedString& row);
// "##" -> "#", "#K" -> ",", "#N" -> LF, "#L" -> CR; then TrimBlanks.
CountedString UnescapeField(const CountedString& text);

// Part n of text split at every occurrence of separator (case-sensitive).
CountedString TokenText(const CountedString& separator, int n,
                        const CountedString& text);
CountedString TokenTrimmed(const CountedString& separator, int n,
                           const CountedString& text);

// Signed decimal; anything malformed gives 0 (see the rules in Fields.cpp).
int32_t ParseWholeNumber(const CountedString& text);

}  // namespace kld
