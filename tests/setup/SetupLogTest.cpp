// The setup log: line format, silent loss, the run error code, and the
// logged rename, copy and delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/testkit/RecordingPlatform.h"
#include "run/SetupLog.h"
#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "tests/common/TempMachine.h"

using namespace kld::run;

namespace kld {
namespace {

using test::TempMachine;

constexpr const char* kLog = "C:\\WINDOWS\\setupkld.log";

TEST(LogLine, CutsTheTextSoThatTheLineEndAlwaysFits) {
  struct Case {
    size_t length;
    size_t kept;  // characters of the text on disk, then CR LF
  } cases[] = {
      {0, 0},
      {253, 253},
      // Longer texts lose their tail, never their line end: a line that
      // ran on into the next one would hide where a run's steps begin.
      {254, 253},
      {255, 253},
  };
  for (const Case& c : cases) {
    TempMachine machine;
    RunContext& ctx = machine.Context();
    std::string text(c.length, 'x');
    LogLine(ctx, text);
    LogLine(ctx, "next");
    EXPECT_EQ(machine.ReadFile(kLog), std::string(c.kept, 'x') + "\r\nnext\r\n")
        << c.length;
  }
}

// Names and answers from outside (an archive entry, the companion's answer)
// reach the log as they came: a control character in them is shown as '?',
// so that one logged line stays one line of the file.
TEST(LogLine, ShowsControlCharactersAsQuestionMarks) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"line break", "  ERROR: unsafe file name: A\r\nInstallation finished",
       "  ERROR: unsafe file name: A??Installation finished"},
      {"lone LF", "  expand: X\nY", "  expand: X?Y"},
      {"tab and escape", "a\tb\x1b[2Jc", "a?b?[2Jc"},
      {"NUL inside", std::string("a\0b", 3), "a?b"},
      {"DEL", "end\x7f", "end?"},
      // ANSI letters above 127 are text, not control characters.
      {"ANSI letters", "Ger\xe4tetreiber \xb0", "Ger\xe4tetreiber \xb0"},
  };
  for (const Case& c : cases) {
    TempMachine machine;
    RunContext& ctx = machine.Context();
    LogLine(ctx, c.text);
    EXPECT_EQ(machine.ReadFile(kLog), c.shown + "\r\n") << c.what;
  }
  // A long name full of line breaks is cut first and still ends its line.
  TempMachine machine;
  RunContext& ctx = machine.Context();
  LogError(ctx, kErrFileNotWritten, std::string(300, '\n'));
  EXPECT_EQ(machine.ReadFile(kLog),
            "  ERROR: " + std::string(244, '?') + "\r\n");
}

TEST(LogLine, AppendsToAnExistingLogAndCreatesAMissingOne) {
  TempMachine machine;
  RunContext& ctx = machine.Context();
  LogLine(ctx, "first");
  EXPECT_EQ(machine.ReadFile(kLog), "first\r\n");
  machine.WriteFile(kLog, "old run\r\n");
  LogLine(ctx, "  detail");
  EXPECT_EQ(machine.ReadFile(kLog), "old run\r\n  detail\r\n");
}

// Every line is opened, written and closed; the log is looked for only
// until the run's own line is in it, and again once a line was lost or the
// run removed the log.
TEST(LogLine, LooksForTheLogOnlyWhileItMayNotBeThere) {
  TempMachine machine;
  RecordingPlatform system(machine.Platform());
  RunContext ctx = test::ContextOn(system, machine.Context());
  for (const char* line : {"one", "two", "three"}) LogLine(ctx, line);
  EXPECT_EQ(machine.ReadFile(kLog), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(system.LooksAt(kLog), 1);

  // Taken away by another program: begun anew.
  ASSERT_TRUE(FileRemove(machine.Platform(), kLog));
  LogLine(ctx, "four");
  EXPECT_EQ(machine.ReadFile(kLog), "four\r\n");
  EXPECT_EQ(system.LooksAt(kLog), 1);

  EXPECT_TRUE(RemoveLog(ctx));
  EXPECT_FALSE(machine.Exists(kLog));
  LogLine(ctx, "five");
  EXPECT_EQ(system.LooksAt(kLog), 2);

  chmod(machine.HostPath(kLog).c_str(), 0444);
  LogLine(ctx, "lost");
  chmod(machine.HostPath(kLog).c_str(), 0644);
  LogLine(ctx, "six");
  EXPECT_EQ(machine.ReadFile(kLog), "five\r\nsix\r\n");
  EXPECT_EQ(system.LooksAt(kLog), 3);
}

TEST(MakeFolder, AsksForAFolderOncePerRunOnceItIsThere) {
  TempMachine machine;
  RecordingPlatform system(machine.Platform());
  RunContext ctx = test::ContextOn(system, machine.Context());
  machine.WriteFile("C:\\WINDOWS\\SYSTEM\\X.DLL", "");
  for (const char* folder : {"C:\\WINDOWS\\SYSTEM\\", "C:\\WINDOWS\\SYSTEM",
                             "c:\\windows\\system\\", "C:\\WINDOWS"})
    MakeFolder(ctx, folder);
  EXPECT_EQ(system.LooksAt("C:\\WINDOWS\\SYSTEM"), 1);
  EXPECT_EQ(system.LooksAt("C:\\WINDOWS"), 0);  // it holds SYSTEM
  MakeFolder(ctx, "C:\\NEW\\SUB\\");
  MakeFolder(ctx, "C:\\NEW\\SUB");
  MakeFolder(ctx, "C:\\NEW");
  EXPECT_TRUE(machine.Exists("C:\\NEW\\SUB"));
  EXPECT_EQ(system.LooksAt("C:\\NEW\\SUB"), 1);
  EXPECT_EQ(system.LooksAt("C:\\NEW"), 1);
  // One that cannot be made is asked for again.
  machine.WriteFile("C:\\FILE", "a file");
  MakeFolder(ctx, "C:\\FILE\\SUB");
  MakeFolder(ctx, "C:\\FILE\\SUB");
  EXPECT_EQ(system.LooksAt("C:\\FILE\\SUB"), 2);
}

TEST(LogError, RecordsTheCodeEvenWhenTheLineIsLost) {
  TempMachine machine;
  RunContext& ctx = machine.Context();
  LogError(ctx, kErrFileNotWritten, "cannot copy A -> B");
  LogError(ctx, kErrFilesInUse, "cannot delete C");
  EXPECT_EQ(ctx.runErrorCode, kErrFilesInUse);  // the later failure decides
  EXPECT_EQ(machine.ReadFile(kLog),
            "  ERROR: cannot copy A -> B\r\n  ERROR: cannot delete C\r\n");

  // A directory where the log should be: nothing can be written.
  TempMachine blocked;
  RunContext& bctx = blocked.Context();
  blocked.WriteFile("C:\\WINDOWS\\setupkld.log\\inside", "x");
  LogLine(bctx, "lost");
  LogError(bctx, kErrSetupFileCorrupted, "lost too");
  EXPECT_EQ(bctx.runErrorCode, kErrSetupFileCorrupted);
  EXPECT_EQ(blocked.ReadFile("C:\\WINDOWS\\setupkld.log\\inside"), "x");
}

TEST(AbortWithError, LogsRecordsAndRaisesWithAnEmptyMessage) {
  TempMachine machine;
  RunContext& ctx = machine.Context();
  try {
    AbortWithError(ctx, kErrRegistry, "no target directory");
    FAIL() << "no exception";
  } catch (const Excpt& e) {
    EXPECT_TRUE(e.Message().empty());
  }
  EXPECT_EQ(ctx.runErrorCode, kErrRegistry);
  EXPECT_EQ(machine.ReadFile(kLog), "  ERROR: no target directory\r\n");
}

// Each logged operation writes exactly one line and sets its code on failure.
TEST(LoggedFileOperations, OneLinePerOperationAndTheirCodes) {
  enum Op { kRename, kCopy, kDelete };
  struct Case {
    const char* name;
    Op op;
    bool targetExists;
    bool sourceExists;
    bool ok;
    const char* line;
    uint8_t code;
  } cases[] = {
      {"rename", kRename, false, true, true,
       "  renamed C:\\A\\FROM.DLL -> C:\\A\\TO.DLL", 0},
      {"rename onto existing", kRename, true, true, false,
       "  ERROR: cannot rename C:\\A\\FROM.DLL -> C:\\A\\TO.DLL",
       kErrFilesInUse},
      {"rename missing", kRename, false, false, false,
       "  ERROR: cannot rename C:\\A\\FROM.DLL -> C:\\A\\TO.DLL",
       kErrFilesInUse},
      {"copy over existing", kCopy, true, true, true,
       "  copied: C:\\A\\FROM.DLL -> C:\\A\\TO.DLL", 0},
      {"copy missing source", kCopy, true, false, false,
       "  ERROR: cannot copy C:\\A\\FROM.DLL -> C:\\A\\TO.DLL",
       kErrFileNotWritten},
      {"delete", kDelete, false, true, true, "  deleted: C:\\A\\FROM.DLL", 0},
      {"delete missing", kDelete, false, false, false,
       "  ERROR: cannot delete C:\\A\\FROM.DLL", kErrFilesInUse},
  };
  const std::string from = "C:\\A\\FROM.DLL";
  const std::string to = "C:\\A\\TO.DLL";
  // Larger than one copy block, and not a multiple of it.
  std::string payload(8192 * 2 + 17, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempMachine machine;
    RunContext& ctx = machine.Context();
    machine.WriteFile("C:\\A\\keep", "");
    if (c.sourceExists) machine.WriteFile(from, payload);
    if (c.targetExists) machine.WriteFile(to, "old target");
    bool ok = c.op == kRename ? RenameLogged(ctx, from, to)
              : c.op == kCopy ? CopyLogged(ctx, from, to)
                              : DeleteLogged(ctx, from);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(ctx.runErrorCode, c.code);
    EXPECT_EQ(machine.ReadFile(kLog), std::string(c.line) + "\r\n");
    switch (c.op) {
      case kRename:
        if (c.ok) {
          EXPECT_FALSE(machine.Exists(from));
          EXPECT_EQ(machine.ReadFile(to), payload);
        } else if (c.sourceExists) {
          EXPECT_EQ(machine.ReadFile(from), payload);
          EXPECT_EQ(machine.ReadFile(to), "old target");
        }
        break;
      case kCopy:
        // A missing source leaves the target alone.
        EXPECT_EQ(machine.ReadFile(to), c.ok ? payload : "old target");
        break;
      case kDelete:
        EXPECT_FALSE(machine.Exists(from));
        break;
    }
  }
}

TEST(LoggedFileOperations, DeletingAFileInUseFailsAsFilesInUse) {
  TempMachine machine;
  RunContext& ctx = machine.Context();
  machine.WriteFile("C:\\WINDOWS\\SYSTEM\\HELD.DLL", "held");
  FileHandle held = ctx.platform.DosOpen(
      "C:\\WINDOWS\\SYSTEM\\HELD.DLL", DosMode::kReadOnly | DosMode::kDenyAll);
  ASSERT_GE(held, 0);
  EXPECT_FALSE(DeleteLogged(ctx, "C:\\WINDOWS\\SYSTEM\\HELD.DLL"));
  ctx.platform.DosClose(held);
  EXPECT_EQ(ctx.runErrorCode, kErrFilesInUse);
  EXPECT_EQ(machine.ReadFile(kLog),
            "  ERROR: cannot delete C:\\WINDOWS\\SYSTEM\\HELD.DLL\r\n");
  EXPECT_TRUE(machine.Exists("C:\\WINDOWS\\SYSTEM\\HELD.DLL"));
}

}  // namespace
}  // namespace kld
