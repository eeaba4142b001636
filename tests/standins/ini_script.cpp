// Runs a script of profile operations through the host INI engine and
// prints every result, line for line as tests/wine/ini_oracle/ini_oracle.c
// prints what Windows' own functions give for the same script.
//
//   ini_script SCRIPT INIFILE      (INIFILE a host path)
//
// The script format is described in ini_oracle.c.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/IniEngine.h"

namespace {

// Gives -1 for anything that is no hex digit, which Split tests for before it uses a digit.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits at unescaped "|" and decodes \r \n \t \xHH and \<any>.
bool Split(const std::string& s, std::vector<std::string>& fields) {
  // One empty field to start with means that an empty string yields one field, not none. The
  // caller reuses the vector, so this also drops the fields of the line before.
  fields.assign(1, std::string());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '|') {
      fields.emplace_back();
      continue;
    }
    // The character after a backslash skips the separator test, so "\|" puts a bar into the field.
    // A backslash at the very end has nothing to escape and is kept.
    if (c == '\\' && i + 1 < s.size()) {
      c = s[++i];
      if (c == 'r') {
        c = '\r';
      } else if (c == 'n') {
        c = '\n';
      } else if (c == 't') {
        c = '\t';
      } else if (c == 'x') {
        // Both digits must lie inside the string, or the whole line is refused. "\x41" gives 4 *
        // 16 + 1 = 65, the letter A.
        if (i + 2 >= s.size() || Hex(s[i + 1]) < 0 || Hex(s[i + 2]) < 0) {
          return false;
        }
        c = char(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
        i += 2;
      }
    }
    fields.back() += c;
  }
  return fields.size() <= 4;
}

// Escapes "]" and the backslash too, so that the closing bracket is unambiguous and blanks at
// either end stay visible. The bytes are read as unsigned, so that 0xE4 prints as "\xE4" and not
// sign-extended.
std::string Shown(const std::string& s) {
  std::string out = "[";
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '\\' || c == ']') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ini_script SCRIPT INIFILE\n";
    return 2;
  }
  std::ifstream script(argv[1], std::ios::binary);
  if (!script) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  const std::string ini = argv[2];
  std::string line;
  std::vector<std::string> f;
  while (std::getline(script, line)) {
    // The file is read in binary, so a script with CR LF line ends still has its CR here.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') continue;
    // Only the first blank separates; later ones belong to the arguments. Without a blank the
    // whole line is the operation and the arguments are empty.
    size_t blank = line.find(' ');
    std::string op = line.substr(0, blank);
    std::string args = blank == std::string::npos ? "" : line.substr(blank + 1);
    bool ok = Split(args, f);
    size_t n = f.size();
    if (ok && op == "get" && (n == 3 || n == 4)) {
      uint32_t size = n == 4 ? uint32_t(std::atoi(f[3].c_str())) : 250;
      std::string got = kld::host::IniGet(ini, f[0], f[1], f[2], size);
      std::cout << "get " << got.size() << " " << Shown(got) << "\n";
    } else if (ok && op == "put" && n == 3) {
      std::cout << "put "
                << kld::host::IniPut(ini, f[0], f[1].c_str(), f[2].c_str())
                << "\n";
    } else if (ok && op == "del" && n == 2) {
      // The null value marks a deletion, where "put" with an empty field passes an empty string.
      // "erase" passes a null key as well.
      std::cout << "del " << kld::host::IniPut(ini, f[0], f[1].c_str(), nullptr)
                << "\n";
    } else if (ok && op == "erase" && n == 1) {
      std::cout << "erase " << kld::host::IniPut(ini, f[0], nullptr, nullptr)
                << "\n";
    } else {
      std::cerr << "bad script line: " << line << "\n";
      return 2;
    }
  }
  return 0;
}
