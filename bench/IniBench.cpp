// Times the profile traffic of an install on a WIN.INI of 1, 10 and 100 MB,
// through the host platform's profile services, one process per file size
// so that each reports its own peak memory.
//
//   ini_bench [--sizes 1,10,100] [--shape many|one|short]
//   ini_bench --make FILE MB [many|one|short]   (the padded WIN.INI alone)
//
// Shapes: "many" pads the file with sections of eight keys each (a WIN.INI
// that many programs wrote into), "one" with one section of 38-byte
// entries (a [Fonts] that grew), "short" with one section of 12-byte
// entries (what costs a parser that keeps a record per line the most). The
// sequence is the one an install runs on WIN.INI (language, version stamp,
// reader name, the companion exchange of two commands, the keys removed again,
// the stamp written): 33 reads and writes, 10 reads and 2 writes of them by a
// companion process of its own.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/HostPlatform.h"

namespace kld::bench {
namespace {

using Clock = std::chrono::steady_clock;

const char kHead[] =
    "[windows]\r\nload=\r\nrun=\r\nNullPort=None\r\n\r\n"
    "[intl]\r\nsLanguage=enu\r\nsCountry=United States\r\n\r\n"
    "[Desktop]\r\nWallpaper=(None)\r\n";

bool MakeWinIni(const std::string& path, size_t bytes,
                const std::string& shape) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool many = shape == "many";
  const bool shortLines = shape == "short";
  size_t done = std::fwrite(kHead, 1, sizeof kHead - 1, f);
  char line[128];
  if (!many) done += size_t(std::fprintf(f, "\r\n[Fonts]\r\n"));
  for (unsigned n = 0; done < bytes; ++n) {
    if (shortLines) {
      int len = std::snprintf(line, sizeof line, "F%08u=1\r\n", n);
      done += std::fwrite(line, 1, size_t(len), f);
    } else if (many) {
      done += size_t(std::fprintf(f, "\r\n[Program%07u]\r\n", n));
      for (int k = 0; k < 8; ++k) {
        int len =
            std::snprintf(line, sizeof line,
                          "Setting%d=value %d of program %07u\r\n", k, k, n);
        done += std::fwrite(line, 1, size_t(len), f);
      }
    } else {
      int len = std::snprintf(line, sizeof line,
                              "Font %09u (TrueType)=FONT%09u.TTF\r\n", n, n);
      done += std::fwrite(line, 1, size_t(len), f);
    }
  }
  return std::fclose(f) == 0;
}

struct Result {
  double seconds = 0;
  double firstRead = 0;  // the first read: the only one that must parse
  long peakKiB = 0;
  long companionPeakKiB = 0;
  int reads = 0;
  int writes = 0;
  bool ok = false;
};

const char kIni[] = "C:\\WINDOWS\\WIN.INI";
const char* const kKeys[] = {"KLDREGDS", "KLDREGDSM", "KLDREGUS", "KLDREGUSM",
                             "KLDREGCS"};

// The companion: for every byte on `in` it reads what it is given and
// answers "OK", then writes a byte to `out` (0 when a read came back empty
// or the write failed).
void Companion(const HostConfig& config, int in, int out) {
  HostPlatform platform(config);
  char c;
  while (read(in, &c, 1) == 1) {
    bool ok = true;
    for (const char* key : kKeys) {
      ok = !platform.ProfileGet(kIni, "KLDSCARD", key, "", 250).empty() && ok;
    }
    ok = platform.ProfilePut(kIni, "KLDSCARD", "KLDREG32", "OK") && ok;
    c = ok ? 1 : 0;
    if (write(out, &c, 1) != 1) break;
  }
}

// The WIN.INI traffic of one install, as the setup makes it; `answer` has
// the companion process answer one command.
template <typename Answer>
Result RunSequence(Platform& setup, Answer&& answer) {
  Result r;
  auto get = [&](const char* section, const char* key) {
    ++r.reads;
    return setup.ProfileGet(kIni, section, key, "", 250);
  };
  auto put = [&](const char* key, const char* value) {
    ++r.writes;
    return setup.ProfilePut(kIni, "KLDSCARD", key, value);
  };
  bool ok = true;
  Clock::time_point start = Clock::now();
  ok = get("intl", "sLanguage") == "enu" && ok;
  r.firstRead = std::chrono::duration<double>(Clock::now() - start).count();
  ok = put("SCN", "KALDORAN Reader") && ok;
  ok = get("KLDSCARD", "Version").empty() && ok;
  for (const char* key : kKeys) {
    ok = put(key, "C:\\WINDOWS\\setupkld.exe uninstall scn=Reader") && ok;
  }
  for (int command = 0; command < 2; ++command) {
    ok = put("KLDREG32", nullptr) && ok;
    ok = get("KLDSCARD", "KLDREG32").empty() && ok;
    ok = answer() && ok;
    r.reads += 5;
    ++r.writes;
    ok = get("KLDSCARD", "KLDREG32") == "OK" && ok;
  }
  for (const char* key : kKeys) ok = put(key, nullptr) && ok;
  ok = put("Version", "06.04.99 02:13") && ok;
  ok = get("KLDSCARD", "Version") == "06.04.99 02:13" && ok;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.ok = ok;
  return r;
}

// The sequence in a process of its own (and the companion in another), so
// that each reports its own peak memory.
bool RunOne(size_t megabytes, const std::string& shape, Result& out) {
  char tmpl[] = "/tmp/kld-ini-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::string prefix = tmpl;
  std::string windows = prefix + "/drive_c/WINDOWS";
  mkdir((prefix + "/drive_c").c_str(), 0755);
  mkdir(windows.c_str(), 0755);
  bool made = MakeWinIni(windows + "/WIN.INI", megabytes * 1000000, shape);
  int fds[2];
  if (!made || pipe(fds) != 0) return false;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    HostConfig config;
    config.prefix = prefix;
    config.useTerminal = false;
    int ask[2];
    int told[2];
    if (pipe(ask) != 0 || pipe(told) != 0) _exit(1);
    pid_t companion = fork();
    if (companion == 0) {
      close(ask[1]);
      close(told[0]);
      Companion(config, ask[0], told[1]);
      _exit(0);
    }
    close(ask[0]);
    close(told[1]);
    HostPlatform setup(config);
    Result r = RunSequence(setup, [&] {
      char c = 1;
      return write(ask[1], &c, 1) == 1 && read(told[0], &c, 1) == 1 && c == 1;
    });
    close(ask[1]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r.peakKiB = usage.ru_maxrss;
    int status = 0;
    rusage theirs{};
    wait4(companion, &status, 0, &theirs);
    r.companionPeakKiB = theirs.ru_maxrss;
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == ssize_t(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  bool ok = read(fds[0], &out, sizeof out) == ssize_t(sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::string cmd = "rm -rf '" + prefix + "'";
  ok = std::system(cmd.c_str()) == 0 && ok;
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Main(int argc, char** argv) {
  std::vector<size_t> sizes = {1, 10, 100};
  std::vector<std::string> shapes = {"many", "one", "short"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--make" && i + 2 < argc) {
      std::string shape = i + 3 < argc ? argv[i + 3] : "many";
      return MakeWinIni(argv[i + 1], size_t(std::atof(argv[i + 2]) * 1000000),
                        shape)
                 ? 0
                 : 1;
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (char* s = std::strtok(argv[++i], ","); s;
           s = std::strtok(nullptr, ",")) {
        sizes.push_back(size_t(std::atol(s)));
      }
    } else if (a == "--shape" && i + 1 < argc) {
      shapes = {argv[++i]};
    } else {
      std::fprintf(stderr,
                   "usage: ini_bench [--sizes 1,10,100] "
                   "[--shape many|one|short]\n"
                   "       ini_bench --make FILE MB [many|one|short]\n");
      return 2;
    }
  }
  std::printf(
      "| shape | WIN.INI MB | reads | writes | first read s | sequence s | "
      "s per MB | peak RSS MB | RSS / file | companion peak RSS MB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& shape : shapes) {
    for (size_t mb : sizes) {
      Result r;
      if (!RunOne(mb, shape, r)) {
        std::printf("| %s | %zu | failed |\n", shape.c_str(), mb);
        continue;
      }
      std::printf(
          "| %s | %zu | %d | %d | %.3f | %.3f | %.4f | %.1f | %.2f | %.1f "
          "|%s\n",
          shape.c_str(), mb, r.reads, r.writes, r.firstRead, r.seconds,
          r.seconds / double(mb), double(r.peakKiB) / 1024,
          double(r.peakKiB) * 1024 / (double(mb) * 1e6),
          double(r.companionPeakKiB) / 1024,
          r.ok ? "" : " (wrong values read)");
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace kld::bench

int main(int argc, char** argv) { return kld::bench::Main(argc, argv); }
