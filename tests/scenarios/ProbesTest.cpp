// How often whole runs look at the disk: the facts a run cannot change are
// asked once, each list pass lists its folder once and probes only the
// names that are there, and the log is looked for only until the run's own
// line is in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/FileTable.h"
#include "tests/scenarios/ScenarioLayout.h"

namespace kld::test {
namespace {

// Lines of the log that begin with `start`, from the last run's first line.
int LinesOfTheLastRun(const std::string& log, const std::string& start) {
  const size_t from = log.rfind("Installation started: ");
  int n = 0;
  for (size_t at = log.find("\r\n" + start, from); at != std::string::npos;
       at = log.find("\r\n" + start, at + 2)) {
    ++n;
  }
  return n;
}

// Folders where no row of the tables is ever placed on any kind, but for
// the one file named beside each.
struct Unplaced {
  const char* folder;
  const char* placed;
} const kUnplaced[] = {
    {"C:\\WINDOWS\\SYSTEM32\\", ""},
    {"C:\\WINDOWS\\SYSTEM32\\DRIVERS\\", "KLDMS.SYS"},
    {"C:\\WINDOWS\\INF\\", "KLDMS.INF"},
};

TEST(Probes, EachFactOnceAndNoNameThatIsNotThere) {
  for (const Kind& k : {Kind{"Win31", PlatformKind::kWin31, false},
                        Kind{"Win95", PlatformKind::kWin95, false},
                        Kind{"WinNT", PlatformKind::kWinNT, false}}) {
    ScenarioMachine s(k.kind);
    LayOut(s, k);
    for (const char* words : {"", "", "uninstall"}) {
      SCOPED_TRACE(std::string(k.name) + " run \"" + words + "\"");
      s.Run(words);
      const RecordingPlatform& system = s.Whole().System();
      EXPECT_EQ(system.LooksAt("C:\\WINDOWS\\SYSTEM32\\NTDLL.DLL"), 1);
      // Its listings aside.
      EXPECT_LE(system.LooksAt("C:\\WINDOWS", "attributes") +
                    system.LooksAt("C:\\WINDOWS", "find"),
                1);
      // Before the setup file's copy into the old log, and when the log of
      // an install begins anew.
      EXPECT_LE(system.LooksAt("C:\\WINDOWS\\setupkld.log"), 2);

      const std::string log = s.Log();
      ASSERT_NE(log.find("Installation finished"), std::string::npos);
      int listings = 0;
      for (const auto& look : system.looks)
        listings += std::string(look.service) == "list" ? 1 : 0;
      EXPECT_EQ(listings, LinesOfTheLastRun(log, "DELETE_LIST ") +
                              LinesOfTheLastRun(log, "CHECK_LIST_ACCESS "));
      EXPECT_GT(listings, 0);
      for (const Unplaced& u : kUnplaced) {
        for (const install::InstallRow* table :
             {install::kInstallFileTable, install::kExtraDeleteList}) {
          const int rows = table == install::kInstallFileTable
                               ? install::kInstallFileTableHigh + 1
                               : install::kExtraDeleteListHigh + 1;
          for (int row = 0; row < rows; ++row) {
            const std::string name = table[row].name;
            if (name == u.placed) continue;
            EXPECT_EQ(system.LooksAt(u.folder + name), 0) << u.folder << name;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kld::test
