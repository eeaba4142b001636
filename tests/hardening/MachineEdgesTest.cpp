// Whole runs on machines at the edges of what the setup takes: a Windows
// directory so long that the paths the setup derives from it no longer fit,
// and one whose name holds a blank.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/FileHelpers.h"
#include "tests/scenarios/ScenarioLayout.h"

namespace kld::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNotEnoughSpace =
    "Not enough space left on your harddisk";
constexpr const char* kCorrupted = "The setup file is corrupted!";
constexpr const char* kSuccess = "QUADRELLO succesfully installed";

// A script that records its arguments into <script>.out.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "{ for a in \"$@\"; do echo \"$a\"; done; } > \"$0.tmp\" && "
    "mv \"$0.tmp\" \"$0.out\"\n";

// Every file and folder of drive C: by Windows path.
std::map<std::string, uintmax_t> Tree(TempMachine& m) {
  const std::string root = m.HostPath("C:\\");
  std::map<std::string, uintmax_t> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = entry.path().string().substr(root.size());
    if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
    for (char& c : rel) c = c == '/' ? '\\' : c;
    tree["C:\\" + rel] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return tree;
}

// Each case has its boxes and the one thing that must hold for all: no file
// is written under a path over the DOS limit, which a cut path always is.
// A Windows directory of `length` characters with its backslash.
std::string WindowsDirOf(size_t length) {
  return "C:\\" + std::string(length - 4, 'W');
}

struct PathCase {
  const char* what;
  size_t windowsDir;  // characters, trailing backslash included
  std::vector<std::string> boxes;
  bool readerNameStored;  // WIN.INI's path fits: the run stores SCN there
};

// The setup file's path (WindowsDir + "setupkld.exe") is over the limit in
// every case, so the copy fails and the setup file is then missing: the
// run ends with the messages of a setup file that cannot be placed. Before,
// the profile writes did not look at the limit: with 252 characters
// WIN.INI's path was cut to "...\WIN" and the reader name went into a
// file of that name.
TEST(MachineEdges, DerivedPathsOverTheLimitAreRefusedNeverCut) {
  const PathCase cases[] = {
      {"WIN.INI's path cut at 255 to ...\\WIN",
       252,
       {kNotEnoughSpace, kCorrupted},
       false},
      {"WIN.INI's path one over the limit",
       kMaxDosPath + 1 - 7,
       {kNotEnoughSpace, kCorrupted},
       false},
      {"the log's path one over the limit",
       kMaxDosPath + 1 - 12,
       {kNotEnoughSpace, kCorrupted},
       true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioMachine s(PlatformKind::kWin95);
    TempMachine& m = s.Machine();
    const std::string windows = WindowsDirOf(c.windowsDir);
    m.Config().windowsDir = windows;
    m.WriteFile(windows + "\\WIN.INI", kWinIni);
    const std::map<std::string, uintmax_t> before = Tree(m);
    s.Run("nointro");
    std::vector<std::string> boxes;
    for (const ShownBox& box : s.Whole().Shown()) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    const std::string winIni = windows + "\\WIN.INI";
    for (const auto& [path, size] : Tree(m)) {
      // The Windows directory and its WIN.INI are long already; what the
      // run made or changed is not.
      const bool made = !before.count(path);
      if (made || (size != before.at(path) && path != winIni)) {
        EXPECT_LE(path.size(), kMaxDosPath) << path;
      }
      if (before.count(path) && path != winIni) {
        EXPECT_EQ(size, before.at(path)) << path;
      }
    }
    // No version stamp in any case: the run failed.
    EXPECT_EQ(
        m.ReadFile(winIni),
        std::string(kWinIni) +
            (c.readerNameStored ? "\r\n[KLDSCARD]\r\nSCN=QUADRELLO\r\n" : ""));
  }
}

// Windows ends an unquoted program name at the first blank, and so does the
// host: with the Windows directory C:\MY WIN every start of the tray program
// and of the companion ran a planted C:\MY.EXE, with the rest of the path
// as its first argument. Every program path with a blank is quoted now,
// also in the uninstall command lines that the companion registers.
TEST(MachineEdges, AWindowsDirectoryWithABlankStartsOurProgramsQuoted) {
  const std::string windows = "C:\\MY WIN";
  ScenarioMachine s(PlatformKind::kWin95);
  TempMachine& m = s.Machine();
  m.Config().windowsDir = windows;
  m.WriteFile(windows + "\\WIN.INI", kWinIni);
  m.WriteFile("C:\\MY.EXE", kRecorder);
  // The program the registered uninstall line starts is a Windows one:
  // the host hands it to Wine, here a recorder in Wine's place.
  m.WriteFile("C:\\WINE.SH", kRecorder);
  chmod(m.HostPath("C:\\WINE.SH").c_str(), 0755);
  m.Config().wine = m.HostPath("C:\\WINE.SH");

  const std::string trace = windows + "\\KLDREG32.TRC";
  auto companionsDone = [&] {
    int done = 0;
    std::istringstream in(m.Exists(trace) ? m.ReadFile(trace) : "");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("done ", 0) == 0) ++done;
    return done;
  };
  s.Prepare("nointro");
  WholeRun& run = s.Whole();
  run.Clock().onWait = [&](uint32_t) {
    Eventually([&] {
      return companionsDone() >= run.System().StartedWith("kldreg32.exe");
    });
  };
  run.Run();

  ASSERT_FALSE(run.Shown().empty());
  EXPECT_EQ(run.Shown().back().text, kSuccess);
  const std::vector<std::string> expectedStarts = {
      "\"C:\\MY WIN\\SYSTEM\\KLDPCSCT.EXE\" close",
      "\"C:\\MY WIN\\kldreg32.exe\" pcscu",
      "\"C:\\MY WIN\\kldreg32.exe\" uninst",
      "\"C:\\MY WIN\\kldreg32.exe\" autou",
      "\"C:\\MY WIN\\kldreg32.exe\" inst",
      "\"C:\\MY WIN\\kldreg32.exe\" autoi",
      "\"C:\\MY WIN\\kldreg32.exe\" pcsci",
  };
  EXPECT_EQ(run.System().commandLines, expectedStarts);
  EXPECT_FALSE(m.Exists("C:\\MY.EXE.out"));

  // What the companion was handed to register, and what that line starts.
  const std::string uninstall =
      "\"C:\\MY WIN\\setupkld.exe\" uninstall scn=QUADRELLO";
  const std::string handed = m.ReadFile(trace);
  for (const std::string& key : std::vector<std::string>{
           "KLDREGUS=" + uninstall, "KLDREGUSM=" + uninstall + " onlymouse",
           "KLDREGUSP=\"C:\\MY WIN\\setupkld.exe\" uninstall onlypcsc "
           "scn=QUADRELLO"})
    EXPECT_NE(handed.find(key + "\r\n"), std::string::npos) << key << handed;
  EXPECT_GT(m.Platform().ProgramStart(uninstall, 5), 31u);
  std::string started;
  EXPECT_TRUE(Eventually([&] {
    started = m.Exists("C:\\WINE.SH.out") ? m.ReadFile("C:\\WINE.SH.out") : "";
    return !started.empty();
  }));
  EXPECT_EQ(started, "C:\\MY WIN\\setupkld.exe\nuninstall\nscn=QUADRELLO\n");
}

}  // namespace
}  // namespace kld::test
