// DOS wildcards as find-first matches them, for every backend and decorator
// that answers DosFindFirst itself.
#pragma once

#include <string>

namespace kld {

// A name with * or ? in it is a pattern, no name of its own.
inline bool HasWildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

// On upper-cased names: * any run, ? one character; a ? at the end of the
// name or before a dot may also match nothing, and a final ".*" also
// matches a name without extension.
inline bool MatchesDosPattern(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') {
    while (*pattern == '*') ++pattern;
    if (!*pattern) return true;
    for (const char* at = name;; ++at) {
      if (MatchesDosPattern(pattern, at)) return true;
      if (!*at) return false;
    }
  }
  if (*pattern == '?') {
    if (*name && MatchesDosPattern(pattern + 1, name + 1)) return true;
    const char* rest = pattern;
    while (*rest == '?') ++rest;
    return (*rest == '\0' || *rest == '.') && (*name == '\0' || *name == '.') &&
           MatchesDosPattern(rest, name);
  }
  if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == '\0' &&
      *name == '\0') {
    return true;
  }
  return *pattern == *name && MatchesDosPattern(pattern + 1, name + 1);
}

}  // namespace kld
