/* Runs a script of profile operations through Windows' own private-profile
 * functions and prints every result, for comparison with the host engine
 * (tests/standins/ini_script.cpp prints the same lines).
 *
 *   ini_oracle.exe SCRIPT INIFILE
 *
 * Script lines, fields split at "|", escapes \r \n \t \\ \| \xHH:
 *   get SECTION|KEY|DEFAULT[|BUFFERSIZE]   GetPrivateProfileString (250)
 *   put SECTION|KEY|VALUE                  WritePrivateProfileString
 *   del SECTION|KEY                        ... with no value
 *   erase SECTION                          ... with neither key nor value
 * Blank lines and lines starting with "#" are skipped.
 * Output per operation: "get <count> [<text>]" or "<op> <result>", the text
 * with bytes outside printable ASCII, "\" and "]" as \xHH. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define MAX_FIELDS 4
#define MAX_TEXT 4096

static int hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Splits s at unescaped "|" into decoded fields; returns their number. */
static int split(const char *s, char fields[MAX_FIELDS][MAX_TEXT]) {
  int n = 0;
  size_t len = 0;
  fields[0][0] = 0;
  for (; *s; ++s) {
    char c = *s;
    if (c == '|') {
      if (++n == MAX_FIELDS) return -1;
      len = 0;
      fields[n][0] = 0;
      continue;
    }
    if (c == '\\' && s[1]) {
      ++s;
      switch (*s) {
        case 'r':
          c = '\r';
          break;
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'x':
          if (hex(s[1]) < 0 || hex(s[2]) < 0) return -1;
          c = (char)(hex(s[1]) * 16 + hex(s[2]));
          s += 2;
          break;
        default:
          c = *s;
          break;
      }
    }
    if (len + 1 >= MAX_TEXT) return -1;
    fields[n][len++] = c;
    fields[n][len] = 0;
  }
  return n + 1;
}

static void print_text(const char *s, int n) {
  int i;
  putchar('[');
  for (i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x20 || c >= 0x7f || c == '\\' || c == ']')
      printf("\\x%02X", c);
    else
      putchar(c);
  }
  putchar(']');
}

int main(int argc, char **argv) {
  static char line[3 * MAX_TEXT];
  static char f[MAX_FIELDS][MAX_TEXT];
  static char buffer[MAX_TEXT];
  FILE *script;
  const char *ini;
  if (argc != 3) {
    fprintf(stderr, "usage: ini_oracle SCRIPT INIFILE\n");
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  script = fopen(argv[1], "rb");
  ini = argv[2];
  if (!script) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  while (fgets(line, sizeof line, script)) {
    size_t len = strlen(line);
    char *args;
    int n;
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
      line[--len] = 0;
    if (!len || line[0] == '#') continue;
    args = strchr(line, ' ');
    if (args)
      *args++ = 0;
    else
      args = line + len;
    n = split(args, f);
    if (!strcmp(line, "get") && (n == 3 || n == 4)) {
      DWORD size = n == 4 ? (DWORD)atoi(f[3]) : 250;
      int got;
      if (size > sizeof buffer) size = sizeof buffer;
      memset(buffer, 0, sizeof buffer);
      got = (int)GetPrivateProfileStringA(f[0], f[1], f[2], buffer, size, ini);
      printf("get %d ", got);
      print_text(buffer, got);
      putchar('\n');
    } else if (!strcmp(line, "put") && n == 3) {
      printf("put %d\n",
             WritePrivateProfileStringA(f[0], f[1], f[2], ini) ? 1 : 0);
    } else if (!strcmp(line, "del") && n == 2) {
      printf("del %d\n",
             WritePrivateProfileStringA(f[0], f[1], NULL, ini) ? 1 : 0);
    } else if (!strcmp(line, "erase") && n == 1) {
      printf("erase %d\n",
             WritePrivateProfileStringA(f[0], NULL, NULL, ini) ? 1 : 0);
    } else {
      fprintf(stderr, "bad script line: %s %s\n", line, args);
      return 2;
    }
  }
  fclose(script);
  return 0;
}
