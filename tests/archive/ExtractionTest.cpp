// Finding the archive behind the program image and extracting its entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/Extraction.h"
#include "archive/Layout.h"
#include "platform/testkit/FaultInjectingPlatform.h"
#include "run/Messages.h"
#include "support/Excpt.h"
#include "tests/archive/ArchiveTestKit.h"

using namespace kld::archive;

namespace kld {
namespace {

using test::Entry;
using test::LogLines;
using test::RawEntry;
using test::SetupFileOf;
using test::TempMachine;

// Runs the archive reader against setup files put together on temporary machines and checks what
// it leaves behind: the result, the log lines, the run error code and the files. FindArchive and
// ExpandList get a context and no path to the setup file, so the tests write it under the name
// below. The larger ExpandList tests are tables whose rows hold the input and the expected end
// state; a row has a machine of its own, so log and error code start fresh.
const char kSetupFile[] = "C:\\WINDOWS\\setupkld.exe";

std::string Filler(size_t size) { return std::string(size, 'p'); }

// ---- FindArchive ----------------------------------------------------------

TEST(FindArchive, PositionsBehindTheFirstCompleteMarker) {
  const std::string m = BuildExpandMarker();
  // The positions in the table are written out for a marker of 14 bytes, so with another length
  // the test stops here instead of failing row by row.
  ASSERT_EQ(14u, m.size());
  ASSERT_NE(m[0], m[1]);  // the cases below rely on it
  struct Case {
    const char* what;
    std::string file;
    int32_t position;  // -1: no archive
  };
  // A position is what precedes the marker plus 14; of two markers the first counts, 10 + 14 = 24.
  // The sizes near 6000 move the marker over a block end: 5995 + 14 = 6009 crosses it, 5987 + 14 =
  // 6001 leaves one byte over, 5986 + 14 = 6000 fits exactly. A doubled first byte fails at the
  // second marker byte, since the first two differ, and the search then needs a whole marker
  // further on: 1 + 14 + 2 + 14 = 31.
  const Case cases[] = {
      {"at the start", m + "tail", 14},
      {"behind an image", Filler(100) + m + "tail", 114},
      {"the first of two", Filler(10) + m + "x" + m, 24},
      {"split across the block boundary", Filler(5995) + m + "t", 6009},
      {"only its last byte in the second block", Filler(5987) + m + "t", 6001},
      {"ending on the block end", Filler(5986) + m + "t", 6000},
      {"after a broken beginning", m.substr(0, 6) + "Q" + m, 21},
      // The byte that breaks a match is not tried as a new first byte.
      {"right behind its own first byte", "ab" + m.substr(0, 1) + m, -1},
      {"found later after a missed one", m.substr(0, 1) + m + "zz" + m + "t",
       31},
      {"file ends after 13 marker bytes", Filler(50) + m.substr(0, 13), -1},
      {"13 marker bytes end the first block", Filler(5987) + m.substr(0, 13),
       -1},
      {"no marker", Filler(20000), -1},
  };
  for (const Case& c : cases) {
    TempMachine machine;
    machine.WriteFile(kSetupFile, c.file);
    RunContext& ctx = machine.Context();
    FileHandle archive = FindArchive(ctx);
    if (c.position < 0) {
      EXPECT_LT(archive, 0) << c.what;
      continue;
    }
    ASSERT_GE(archive, 0) << c.what;
    EXPECT_EQ(c.position, ctx.platform.DosSeek(archive, 0, SeekFrom::kCurrent))
        << c.what;
    ctx.platform.DosClose(archive);
  }
  TempMachine machine;
  EXPECT_LT(FindArchive(machine.Context()), 0) << "no setup file";
}

TEST(ReadCountedString, LengthByteThenThatManyCharacters) {
  TempMachine machine;
  // The size is passed because the text holds a zero byte. The ninth byte is the zero that ends
  // the literal, so the last string promises 5 characters and finds 3. The literal is split after
  // \x03 because the hex escape would otherwise take in a, b and c as digits.
  machine.WriteFile("C:\\S.BIN", std::string("\x03"
                                             "abc"
                                             "\x00"
                                             "\x05"
                                             "xy",
                                             9));
  Platform& platform = machine.Platform();
  FileHandle file = platform.DosOpen("C:\\S.BIN", DosMode::kReadOnly);
  CountedString text;
  EXPECT_TRUE(ReadCountedString(platform, file, text));
  EXPECT_EQ("abc", text.str());
  EXPECT_TRUE(ReadCountedString(platform, file, text));
  EXPECT_EQ("", text.str());
  EXPECT_FALSE(ReadCountedString(platform, file, text)) << "cut string";
  EXPECT_FALSE(ReadCountedString(platform, file, text)) << "end of file";
  platform.DosClose(file);
}

// ---- ExpandList -----------------------------------------------------------

// Bytes that do not compress to nearly nothing, so that a cut stream is cut.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  uint32_t seed = 12345;
  for (char& c : s) {
    // The product wraps at 32 bits, which is defined for unsigned numbers. The top byte is used
    // because the low bits of such a generator repeat after a short run. The fixed start value
    // gives the same data in each run, beginning with 3554416254 >> 24 = 211.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

const std::string kIf = Noise(3000);
const std::string kReg = "companion payload " + std::string(500, 'r');
const std::string kXdev = "xdev payload";

// One row of the table. Result and code are separate expectations: an unknown record makes the
// result false and leaves the code at 0. An empty wanted name selects by no name at all, and files
// is the full content of the folder, so a file too many fails too.
struct ExpandCase {
  const char* what;
  std::string records;
  std::string wanted;
  bool result;
  std::map<std::string, std::string> files;  // name in C:\OUT -> content
  std::vector<std::string> log;              // behind the EXPAND_LIST line
  uint8_t code;
};

std::string EndTag() { return EndTagRecord(); }

TEST(ExpandList, ExtractsTheSelectedEntries) {
  const std::string three = Entry("IF.DLL", kIf) + Entry("KLDREG32.EXE", kReg) +
                            Entry("XDEV.DLL", kXdev) + EndTag();
  // An unsafe name costs that one entry, but a bad length ends the reading, because the next
  // record is found by it; this holds for an entry that is not wanted, too. RawEntry states the
  // length apart from the data, so 100000 can stand before three bytes. Of the two cut streams, 10
  // bytes end inside the 14-byte SZDD header and give the init error, while 40 bytes pass the
  // header and fail in the copy.
  const std::vector<ExpandCase> cases = {
      {"wanted name in lower case",
       three,
       "kldreg32.exe",
       true,
       {{"KLDREG32.EXE", kReg}},
       {"  expand: C:\\OUT\\KLDREG32.EXE"},
       0},
      {"every entry",
       three,
       "",
       true,
       {{"IF.DLL", kIf}, {"KLDREG32.EXE", kReg}, {"XDEV.DLL", kXdev}},
       {"  expand: C:\\OUT\\IF.DLL", "  expand: C:\\OUT\\KLDREG32.EXE",
        "  expand: C:\\OUT\\XDEV.DLL"},
       0},
      {"absent name", three, "NONE.DLL", true, {}, {}, 0},
      {"two entries of one name: the later wins",
       Entry("IF.DLL", "first") + Entry("IF.DLL", "second") + EndTag(),
       "IF.DLL",
       true,
       {{"IF.DLL", "second"}},
       {"  expand: C:\\OUT\\IF.DLL", "  expand: C:\\OUT\\IF.DLL"},
       0},
      {"unsafe names are refused and skipped",
       Entry("..\\EVIL.DLL", "x") + Entry("C:EVIL.DLL", "x") +
           Entry("SUB\\EVIL.DLL", "x") + Entry("..", "x") +
           Entry(std::string("A\x01"
                             "B",
                             3),
                 "x") +
           Entry("XDEV.DLL", kXdev) + EndTag(),
       "",
       false,
       {{"XDEV.DLL", kXdev}},
       {"  ERROR: unsafe file name: ..\\EVIL.DLL",
        "  ERROR: unsafe file name: C:EVIL.DLL",
        "  ERROR: unsafe file name: SUB\\EVIL.DLL",
        "  ERROR: unsafe file name: ..",
        // The control character is shown, not written.
        "  ERROR: unsafe file name: A?B", "  expand: C:\\OUT\\XDEV.DLL"},
       kErrFileNotWritten},
      {"an unsafe name that is not wanted is only skipped",
       Entry("..\\KLDREG32.EXE", "x") + Entry("KLDREG32.EXE", kReg) + EndTag(),
       "KLDREG32.EXE",
       true,
       {{"KLDREG32.EXE", kReg}},
       {"  expand: C:\\OUT\\KLDREG32.EXE"},
       0},
      {"negative length ends the reading",
       RawEntry("IF.DLL", "", -5) + Entry("XDEV.DLL", kXdev) + EndTag(),
       "",
       false,
       {},
       {"  ERROR: damaged archive entry: IF.DLL"},
       kErrSetupFailure},
      {"length past the end ends the reading",
       Entry("XDEV.DLL", kXdev) + RawEntry("IF.DLL", "abc", 100000) + EndTag(),
       "",
       false,
       {{"XDEV.DLL", kXdev}},
       {"  expand: C:\\OUT\\XDEV.DLL",
        "  ERROR: damaged archive entry: IF.DLL"},
       kErrSetupFailure},
      {"unwanted entry with a bad length",
       RawEntry("IF.DLL", "", 100000) + Entry("KLDREG32.EXE", kReg) + EndTag(),
       "KLDREG32.EXE",
       false,
       {},
       {"  ERROR: damaged archive entry: IF.DLL"},
       kErrSetupFailure},
      {"unknown record: false, reading goes on",
       CountedRecord("xxx") + Entry("XDEV.DLL", kXdev) + EndTag(),
       "",
       false,
       {{"XDEV.DLL", kXdev}},
       {"  expand: C:\\OUT\\XDEV.DLL"},
       0},
      {"missing end tag: the result stands",
       Entry("XDEV.DLL", kXdev),
       "",
       true,
       {{"XDEV.DLL", kXdev}},
       {"  expand: C:\\OUT\\XDEV.DLL"},
       0},
      {"entries behind the end tag are not read",
       Entry("IF.DLL", kIf) + EndTag() + Entry("XDEV.DLL", kXdev),
       "",
       true,
       {{"IF.DLL", kIf}},
       {"  expand: C:\\OUT\\IF.DLL"},
       0},
      {"data without SZDD signature is copied as it is",
       RawEntry("XDEV.DLL", "plain bytes", 11) + EndTag(),
       "",
       true,
       {{"XDEV.DLL", "plain bytes"}},
       {"  expand: C:\\OUT\\XDEV.DLL"},
       0},
      {"cut SZDD data: no half file stays",
       RawEntry("IF.DLL", test::Compressed(kIf).substr(0, 40), 40) + EndTag(),
       "",
       false,
       {},
       {"  ERROR: cannot copy: C:\\OUT\\IF.DLL"},
       kErrFileNotWritten},
      {"damaged SZDD header",
       RawEntry("IF.DLL", test::Compressed(kIf).substr(0, 10), 10) + EndTag(),
       "",
       false,
       {},
       {"  ERROR: cannot init: C:\\OUT\\IF.DLL"},
       kErrFileNotWritten},
  };
  for (const ExpandCase& c : cases) {
    TempMachine machine;
    machine.WriteFile(kSetupFile, SetupFileOf("MZ image", c.records));
    RunContext& ctx = machine.Context();
    EXPECT_EQ(c.result, ExpandList(ctx, "C:\\OUT", c.wanted)) << c.what;
    // The log line joins folder and wanted name without a separator: C:\OUT and kldreg32.exe give
    // C:\OUTkldreg32.exe.
    std::vector<std::string> log = {"EXPAND_LIST C:\\OUT" + c.wanted};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(log, LogLines(machine)) << c.what;
    EXPECT_EQ(c.code, ctx.runErrorCode) << c.what;
    std::map<std::string, std::string> files;
    // This iterator throws when the folder is missing, so C:\OUT must exist even after a run that
    // extracted nothing. The map makes the comparison independent of the order in which the folder
    // is read.
    for (const auto& entry :
         std::filesystem::directory_iterator(machine.HostPath("C:\\OUT"))) {
      files[entry.path().filename().string()] =
          machine.ReadFile("C:\\OUT\\" + entry.path().filename().string());
    }
    EXPECT_EQ(c.files, files) << c.what << " (temp.kld must be gone too)";
    // From C:\OUT the name ..\EVIL.DLL would lead here, outside the folder that was just compared.
    EXPECT_FALSE(machine.Exists("C:\\EVIL.DLL")) << c.what;
  }
}

TEST(ExpandList, AbortsWithoutDirectoryOrArchive) {
  {
    TempMachine machine;
    machine.WriteFile(kSetupFile, SetupFileOf("MZ", EndTag()));
    RunContext& ctx = machine.Context();
    // The abort comes as an exception, so the caller gets no result; the log line and the error
    // code must already be set when it leaves ExpandList.
    EXPECT_THROW(static_cast<void>(ExpandList(ctx, "", "IF.DLL")), Excpt);
    // The extra parentheses keep the comma between the two strings from separating macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"EXPAND_LIST IF.DLL",
                                        "  ERROR: invalid directory"}),
              LogLines(machine));
    EXPECT_EQ(kErrRegistry, ctx.runErrorCode);
  }
  // The empty string stands for no setup file at all. A missing file and one without a marker must
  // end alike, with the same log line and code.
  for (const std::string& file : {std::string(), std::string("MZ no marker")}) {
    TempMachine machine;
    if (!file.empty()) machine.WriteFile(kSetupFile, file);
    RunContext& ctx = machine.Context();
    EXPECT_THROW(
        static_cast<void>(ExpandList(ctx, ctx.windowsDir, "kldreg32.exe")),
        Excpt);
    EXPECT_EQ((std::vector<std::string>{"EXPAND_LIST C:\\WINDOWS\\kldreg32.exe",
                                        "  ERROR: no expand marker found"}),
              LogLines(machine));
    EXPECT_EQ(kErrSetupFileCorrupted, ctx.runErrorCode);
  }
}

TEST(ExpandList, CreatesTheDirectoryPath) {
  TempMachine machine;
  machine.WriteFile(kSetupFile,
                    SetupFileOf("MZ", Entry("IF.DLL", kIf) + EndTag()));
  EXPECT_TRUE(ExpandList(machine.Context(), "C:\\WINDOWS\\TEMP\\A\\", ""));
  EXPECT_EQ(kIf, machine.ReadFile("C:\\WINDOWS\\TEMP\\A\\IF.DLL"));
  EXPECT_FALSE(machine.Exists("C:\\WINDOWS\\TEMP\\A\\temp.kld"));
}

// Faults of the file services inside the loop: the entry is skipped, the
// next one still comes out whole, and the work file is gone.
TEST(ExpandList, FileFaultsSkipOneEntry) {
  // One fault per row. The mask picks the kind of operation and at counts operations of that kind
  // from 1. shortWrite asks for a write that stores too little instead of one that fails.
  // oldTargetKept says that the earlier IF.DLL must survive with its content.
  struct Case {
    const char* what;
    uint32_t mask;
    uint64_t at;
    bool shortWrite;
    std::vector<std::string> log;
    uint8_t code;
    bool oldTargetKept;
  };
  const Case cases[] = {
      {"work file not created",
       FaultOp::kCreate,
       1,
       false,
       {"  ERROR: cannot extract file IF.DLL"},
       kErrFileNotWritten,
       true},
      // Writes: the EXPAND_LIST line, then the work file.
      {"work file written short",
       FaultOp::kWrite,
       2,
       true,
       {"  ERROR: cannot extract file IF.DLL"},
       kErrFileNotWritten,
       true},
      // The expansion goes beside the old target and replaces it in one
      // step: a target that cannot be replaced stays as it was.
      {"old target cannot be replaced",
       FaultOp::kReplace,
       1,
       false,
       {"  ERROR: cannot replace C:\\OUT\\IF.DLL"},
       kErrFilesInUse,
       true},
      // Creates: the archive's work file, then the expansion beside the
      // target; the old target is never touched first.
      {"expansion cannot be created",
       FaultOp::kCreate,
       2,
       false,
       {"  ERROR: cannot create: C:\\OUT\\IF.DLL"},
       kErrFileNotWritten,
       true},
  };
  for (const Case& c : cases) {
    TempMachine machine;
    machine.WriteFile(
        kSetupFile, SetupFileOf("MZ", Entry("IF.DLL", kIf) +
                                          Entry("XDEV.DLL", kXdev) + EndTag()));
    machine.WriteFile("C:\\OUT\\IF.DLL", "old");
    // The log file is there beforehand, so opening it is no create, and the first create counted
    // is the archive's work file.
    machine.WriteFile("C:\\WINDOWS\\setupkld.log", "");
    FaultInjectingPlatform faults(machine.Platform());
    RunContext ctx = test::ContextOn(faults, machine.Context());
    faults.SetMask(c.mask);
    if (c.shortWrite) {
      faults.ShortWriteAt(c.at);
    } else {
      faults.FailAt(c.at);
    }
    EXPECT_FALSE(ExpandList(ctx, "C:\\OUT", "")) << c.what;
    // Shows that the numbered operation was reached. If the order of creates or writes changes,
    // the number in the row has to follow.
    EXPECT_TRUE(faults.Fired()) << c.what;
    std::vector<std::string> log = {"EXPAND_LIST C:\\OUT"};
    log.insert(log.end(), c.log.begin(), c.log.end());
    log.push_back("  expand: C:\\OUT\\XDEV.DLL");
    EXPECT_EQ(log, LogLines(machine)) << c.what;
    EXPECT_EQ(c.code, ctx.runErrorCode) << c.what;
    EXPECT_EQ(kXdev, machine.ReadFile("C:\\OUT\\XDEV.DLL")) << c.what;
    EXPECT_EQ(c.oldTargetKept, machine.Exists("C:\\OUT\\IF.DLL")) << c.what;
    if (c.oldTargetKept) {
      EXPECT_EQ("old", machine.ReadFile("C:\\OUT\\IF.DLL")) << c.what;
    }
    // Neither the work file nor the expansion beside the target may stay, although the step that
    // uses them failed.
    EXPECT_FALSE(machine.Exists("C:\\OUT\\temp.kld")) << c.what;
    EXPECT_FALSE(machine.Exists("C:\\OUT\\IF.DL$")) << c.what;
  }
}

TEST(ExpandEntry, MissingSourceAndOpenFailure) {
  TempMachine machine;
  RunContext& ctx = machine.Context();
  EXPECT_FALSE(ExpandEntry(ctx, "C:\\NONE.KLD", "C:\\OUT.DLL"));
  EXPECT_EQ(std::vector<std::string>{"  ERROR: file not found: C:\\NONE.KLD"},
            LogLines(machine));
  EXPECT_EQ(kErrFileNotWritten, ctx.runErrorCode);
  EXPECT_FALSE(machine.Exists("C:\\OUT.DLL"));

  TempMachine other;
  other.WriteFile("C:\\IN.KLD", test::Compressed(kIf));
  other.WriteFile("C:\\WINDOWS\\setupkld.log", "");
  FaultInjectingPlatform faults(other.Platform());
  RunContext faulty = test::ContextOn(faults, other.Context());
  faults.SetMask(FaultOp::kOpen);
  // The source exists this time and its open fails, which must be logged as such and not as a
  // missing file.
  faults.FailAt(1);
  EXPECT_FALSE(ExpandEntry(faulty, "C:\\IN.KLD", "C:\\OUT.DLL"));
  EXPECT_EQ(std::vector<std::string>{"  ERROR: cannot open: C:\\IN.KLD"},
            LogLines(other));
  EXPECT_FALSE(other.Exists("C:\\OUT.DLL"));
}

TEST(IsPlainFileName, OnlyANameInItsFolder) {
  // Dots are allowed inside a name and in front of it. A device name counts only as the whole part
  // before the first dot, so CON1 and COM10 are ordinary names, and so is COM0, as the numbered
  // devices begin at 1.
  for (const char* good :
       {"IF.DLL", "kldreg32.exe", "A..B", "NAME", "a b.c", ".PROFILE",
        // Near a device name, but no device.
        "CONFIG.SYS", "CON1", "NULL.DLL", "COM0", "COM10", "LPT", "LPTX.DLL",
        "AUXILIARY", "XCON", "CLOCK.DLL", "COM1X.DLL"}) {
    EXPECT_TRUE(IsPlainFileName(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "...", "..\\IF.DLL", "A/B", "C:X",
                          "\\IF.DLL", "TAB\tNAME", "DEL\x7f"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

// Names that open a device or another file on Windows: refused in both
// builds, so that the host does not write what Windows would not.
TEST(IsPlainFileName, RefusesDeviceNamesAndWhatWindowsAltersOrRefuses) {
  // A device name keeps its meaning in either letter case, with an extension and with blanks
  // before the dot, so con, NUL.A.B and CON .DLL are refused alike. The bytes 0xB9 and 0xB2 are
  // the superscript digits 1 and 2 in Latin-1, which Windows accepts after COM and LPT like the
  // plain ones.
  for (const char* bad :
       {"CON", "con", "Con.dll", "PRN", "AUX.TXT", "NUL", "nul.dll", "NUL.A.B",
        "CON .DLL", "COM1", "com9.dll", "COM5.X", "LPT1", "lpt9.exe", "COM\xb9",
        "LPT\xb2.DLL", "CONIN$", "conout$.txt", "CLOCK$",
        // Windows drops a trailing dot or blank: another file on the host.
        "IF.DLL.", "IF.DLL ", "NAME.", "X ",
        // Wildcards and characters no Windows name holds.
        "IF*.DLL", "IF?.DLL", "A<B", "A>B", "A|B", "A\"B"}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
}

}  // namespace
}  // namespace kld
