// The program a Windows command line names, for every backend and
// decorator that starts programs or reports what would start.
#pragma once

#include <string>

namespace kld {

// ".EXE" is implied when a program's name has no extension.
inline std::string WithExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\:/");
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return name + ".EXE";
  return name;
}

}  // namespace kld
