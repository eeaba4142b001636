// The builder run: the setup file it writes, its log and its message, and
// where it stops when something is missing or fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/AppCheck.h"
#include "archive/Extraction.h"
#include "archive/Layout.h"
#include "install/FileTable.h"
#include "platform/testkit/FaultInjectingPlatform.h"
#include "platform/testkit/ScriptedBoxes.h"
#include "setup/Builder.h"
#include "setup/MessageBox.h"
#include "support/FileHelpers.h"
#include "tests/archive/ArchiveTestKit.h"

using namespace kld::archive;
using namespace kld::install;
using namespace kld::setup;

namespace kld {
namespace {

using test::TempMachine;

// 6 April 1999, 02:13:00 as DOS keeps it.
constexpr uint32_t kReleaseStamp =
    (((1999u - 1980u) << 9 | 4u << 5 | 6u) << 16) | (2u << 11 | 13u << 5);

// The literal is split after \x7f because a hex escape takes every hex digit that follows, and the
// E of ELF is one. The explicit 4 is the byte count of both pieces together.
const std::string kImage = std::string(
                               "\x7f"
                               "ELF",
                               4) +
                           "plain program " + std::string(3000, 'c') +
                           "end of image";

// The high constant is the last row's index, not a count, hence <=. The table's order is also the
// order that the log and the entries in the setup file are checked against.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int row = 0; row <= kInstallFileTableHigh; ++row) {
    names.push_back(kInstallFileTable[row].name);
  }
  return names;
}

// The same name and index give the same bytes, so a test can compute a payload again instead of
// keeping it. Row 0 gets 200 letters and row 26 gets 200 + 150 * 26 = 4100, which is more than the
// 4096-byte window.
std::string Payload(const std::string& name, size_t index) {
  std::string s = "payload of " + name + "\n";
  uint32_t seed = static_cast<uint32_t>(index) + 1;
  for (size_t i = 0; i < 200 + 150 * index; ++i) {
    // The top four bits of the seed give 0 to 15, so the letters run from 'a' to 'p'.
    seed = seed * 1103515245u + 12345u;
    s += static_cast<char>('a' + (seed >> 28));  // compressible, not trivial
  }
  return s;
}

// A program directory ready for a builder run.
void Prepare(TempMachine& machine) {
  machine.WriteFile("C:\\SETUP\\Inst7316.exe", kImage);
  std::vector<std::string> names = Names();
  for (size_t i = 0; i < names.size(); ++i) {
    machine.WriteFile("C:\\SETUP\\data\\" + names[i], Payload(names[i], i));
  }
  machine.WriteFile("C:\\SETUP\\PKGINFO.EXE", "pkginfo");
  machine.WriteFile("C:\\SETUP\\Setupkld.txt", "notes");
  // Starts the log empty, so that LogLines finds nothing when a run stops before its first line.
  machine.WriteFile("C:\\WINDOWS\\setupkld.log", "");
}

// The log of a run that got as far as count entries: the title, then a line for each. Every entry
// goes through the same work file. count must not exceed the number of table rows, as names is
// indexed unchecked.
std::vector<std::string> CompressLines(size_t count) {
  std::vector<std::string> lines = {"COMPRESS_LIST"};
  std::vector<std::string> names = Names();
  for (size_t i = 0; i < count; ++i) {
    lines.push_back("  compress: C:\\SETUP\\data\\" + names[i] +
                    " -> C:\\SETUP\\data\\kldadd.dat");
  }
  return lines;
}

// Reads the layout back field by field: image, marker, one entry per table
// row with its header and SZDD data, end tag, ID line.
void ExpectLayout(const std::string& file) {
  // pos walks through the file, and each check starts where the last record ended. A failed ASSERT
  // leaves only this function: the test that called it runs on.
  size_t pos = 0;
  ASSERT_EQ(kImage, file.substr(pos, kImage.size()));
  pos += kImage.size();
  ASSERT_EQ(BuildExpandMarker(), file.substr(pos, 14));
  pos += 14;
  std::vector<std::string> names = Names();
  for (size_t i = 0; i < names.size(); ++i) {
    // A record starts with the length of its header text in one byte, cast so that values above
    // 127 stay positive. An entry of 512 bytes for MCARD.ERR has the text "file,512,MCARD.ERR", so
    // the byte is 18.
    size_t headerLength = static_cast<uint8_t>(file[pos]);
    std::string header = file.substr(pos + 1, headerLength);
    pos += 1 + headerLength;
    std::string prefix = "file,";
    ASSERT_EQ(prefix, header.substr(0, 5)) << names[i];
    size_t comma = header.find(',', 5);
    ASSERT_NE(std::string::npos, comma);
    std::string digits = header.substr(5, comma - 5);
    ASSERT_EQ(names[i], header.substr(comma + 1));
    ASSERT_FALSE(digits.empty());
    ASSERT_NE('0', digits[0]) << "no leading zeros";
    size_t length = std::stoul(digits);
    // Expand ignores bytes behind the declared length, so a length that is too large can pass
    // here. It shows in the next record, which is then not found where it should start.
    std::string data = file.substr(pos, length);
    // Eight signature bytes and the mode. The literal is split because 'A' would otherwise be read
    // as part of the escape \x33.
    ASSERT_EQ(
        "SZDD\x88\xf0\x27\x33"
        "A",
        data.substr(0, 9));
    ASSERT_EQ('\0', data[9]) << "last name character";
    std::vector<uint8_t> expanded;
    ASSERT_EQ(szdd::ExpandStatus::kOk,
              szdd::Expand(reinterpret_cast<const uint8_t*>(data.data()),
                           data.size(), expanded));
    EXPECT_EQ(Payload(names[i], i),
              std::string(expanded.begin(), expanded.end()));
    pos += length;
  }
  // The end tag has the shape of an entry header: the length 4, then the text, with no data behind
  // it.
  ASSERT_EQ(std::string("\x04"
                        "ende"),
            file.substr(pos, 5));
  pos += 5;
  // 16 digits and the line end make 18 bytes, so nothing may follow the ID line.
  ASSERT_EQ(pos + 18, file.size());
  std::string id = file.substr(pos, 16);
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789ABCDEF"));
  // The ID covers everything in front of it, end tag included, which is exactly pos bytes.
  EXPECT_EQ(AppCheckIdOfBytes(reinterpret_cast<const uint8_t*>(file.data()),
                              pos, kAppCheckKey)
                .str(),
            id);
  EXPECT_EQ("\r\n", file.substr(pos + 16));
}

TEST(Builder, BuildsAShippableSetupFile) {
  TempMachine machine;
  Prepare(machine);
  // Leftovers at the output's and the work file's paths: the run must replace the first and remove
  // the second.
  machine.WriteFile("C:\\SETUP\\setupkld.exe", "an older build");
  machine.WriteFile("C:\\SETUP\\data\\kldadd.dat", "left from a broken run");
  ScriptedBoxes boxes(machine.Platform());
  RunContext ctx = test::ContextOn(boxes, machine.Context());

  EXPECT_TRUE(RunBuilder(ctx));

  // The test context has no caption.
  const std::vector<ShownBox> success = {
      {"File Compression OK", "", kSuccessReport}};
  EXPECT_EQ(success, boxes.shown);
  EXPECT_EQ(CompressLines(27), test::LogLines(machine));
  EXPECT_EQ(0, ctx.runErrorCode);
  std::string built = machine.ReadFile("C:\\SETUP\\setupkld.exe");
  ExpectLayout(built);
  EXPECT_FALSE(machine.Exists("C:\\SETUP\\temp.exe"));
  EXPECT_FALSE(machine.Exists("C:\\SETUP\\data\\kldadd.dat"));
  for (const char* file : {"C:\\SETUP\\setupkld.exe", "C:\\SETUP\\PKGINFO.EXE",
                           "C:\\SETUP\\Setupkld.txt"}) {
    EXPECT_EQ(kReleaseStamp, FileStamp(ctx.platform, file)) << file;
  }

  // The tool's writer makes the same file from the same image and data.
  std::vector<ArchiveEntry> entries;
  std::vector<std::string> names = Names();
  for (size_t i = 0; i < names.size(); ++i) {
    std::string packed = test::Compressed(Payload(names[i], i));
    // The entry takes the SZDD data, not the payload, so equal files also mean that the builder
    // compressed to the same bytes.
    entries.push_back({names[i], {packed.begin(), packed.end()}});
  }
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print two whole setup files.
  EXPECT_TRUE(SetupFileBytes(kImage, entries) == built);

  // Placed as the setup file, it verifies and gives back every payload.
  machine.WriteFile("C:\\WINDOWS\\setupkld.exe", built);
  EXPECT_TRUE(VerifyAppCheckId(ctx));
  EXPECT_TRUE(ExpandList(ctx, ctx.windowsDir + "TEMP", ""));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(Payload(names[i], i),
              machine.ReadFile("C:\\WINDOWS\\TEMP\\" + names[i]));
  }
}

// One way to make a run fail, either by changing the prepared files or by a fault in the platform,
// and the state expected afterwards.
struct FailureCase {
  const char* what;
  std::function<void(TempMachine&)> change;
  uint32_t faultMask;  // 0: no fault
  // Counts from 1, among the operations in faultMask only: kDelete with 4 fails the fourth delete
  // and lets the first three through.
  uint64_t faultAt;
  std::string shown;  // behind "Compression failed! "
  std::vector<std::string> log;
  uint8_t code;
  // What temp.exe holds afterwards: "" absent, "front" image and marker,
  // "full" a complete setup file.
  std::string work;
};

TEST(Builder, StopsAtTheFirstFailure) {
  // The lambda keeps the pointer, not the text, so path must outlive the case; the string literals
  // passed below do.
  auto remove = [](const char* path) {
    return
        [path](TempMachine& m) { std::filesystem::remove(m.HostPath(path)); };
  };
  const std::vector<FailureCase> cases = {
      {"a payload file missing: nothing is compressed",
       remove("C:\\SETUP\\data\\MCARD.ERR"),
       0,
       0,
       "Compress List",
       {"COMPRESS_LIST", "  ERROR: file not found: C:\\SETUP\\data\\MCARD.ERR"},
       kErrSetupFailure,
       "front"},
      {"the running program's file missing",
       remove("C:\\SETUP\\Inst7316.exe"),
       0,
       0,
       "Compress List",
       {"COMPRESS_LIST", "  ERROR: file not found: C:\\SETUP\\Inst7316.exe"},
       kErrSetupFailure,
       "empty"},
      {"PKGINFO.EXE missing", remove("C:\\SETUP\\PKGINFO.EXE"), 0, 0,
       "Set File Date PKGINFO", CompressLines(27), 0, "full"},
      {"Setupkld.txt missing", remove("C:\\SETUP\\Setupkld.txt"), 0, 0,
       "Set File Date Setupkld.txt", CompressLines(27), 0, "full"},
      // Deletes: the old output first.
      {"the old output cannot be deleted",
       nullptr,
       FaultOp::kDelete,
       1,
       "Delete Output",
       {},
       0,
       ""},
      {"temp.exe cannot be created",
       nullptr,
       FaultOp::kCreate,
       1,
       "Compress List",
       {"COMPRESS_LIST"},
       0,
       ""},
      // Deletes: old output, temp.exe, the work file before the first
      // compression, then the work file after its entry.
      {"the work file cannot be removed", nullptr, FaultOp::kDelete, 4,
       "Compress List", CompressLines(1), 0, "partial"},
      {"the rename fails", nullptr, FaultOp::kRename, 1, "Rename Output File",
       CompressLines(27), 0, "full"},
  };
  for (const FailureCase& c : cases) {
    TempMachine machine;
    Prepare(machine);
    machine.WriteFile("C:\\SETUP\\setupkld.exe", "an older build");
    if (c.change) c.change(machine);
    // The builder's calls pass through the boxes, then the faults, to the machine. Prepare writes
    // to the machine directly, so its operations do not count towards faultAt.
    FaultInjectingPlatform faults(machine.Platform());
    ScriptedBoxes boxes(faults);
    RunContext ctx = test::ContextOn(boxes, machine.Context());
    if (c.faultMask) {
      faults.SetMask(c.faultMask);
      faults.FailAt(c.faultAt);
    }

    EXPECT_FALSE(RunBuilder(ctx)) << c.what;

    const std::vector<ShownBox> failure = {
        {"Compression failed! " + c.shown, "", kErrorReport}};
    EXPECT_EQ(failure, boxes.shown) << c.what;
    EXPECT_EQ(c.log, test::LogLines(machine)) << c.what;
    EXPECT_EQ(c.code, ctx.runErrorCode) << c.what;
    std::string work = machine.ReadFile("C:\\SETUP\\temp.exe");
    // Two values go beyond those listed at the field: "empty" is a file without content, "partial"
    // one that holds more than image and marker.
    if (c.work.empty()) {
      EXPECT_FALSE(machine.Exists("C:\\SETUP\\temp.exe")) << c.what;
    } else if (c.work == "empty") {
      EXPECT_EQ("", work) << c.what;
    } else if (c.work == "front") {
      EXPECT_EQ(kImage + BuildExpandMarker(), work) << c.what;
    } else if (c.work == "partial") {
      // 14 is the marker's length, so at least part of an entry must have been written.
      EXPECT_GT(work.size(), kImage.size() + 14) << c.what;
    } else {
      // The cases with a missing PKGINFO.EXE or Setupkld.txt end here too: the dates are set
      // before the rename, so the finished file is still called temp.exe.
      ExpectLayout(work);
    }
    // The old output is gone in every case but the one that fails on it.
    EXPECT_EQ(c.shown == "Delete Output",
              machine.Exists("C:\\SETUP\\setupkld.exe"))
        << c.what;
  }
}

// The compressed files are written as the encoder hands them over, piece
// by piece: whichever write fails or falls short, the run either reports
// success with a setup file that is whole, or reports the failure and
// leaves no setup file.
TEST(Builder, AFailedOrShortWriteNeverPassesForASetupFile) {
  for (bool shortWrite : {false, true}) {
    // Has no upper bound: each round fails one write later, until the run makes fewer than n
    // writes. With 40 writes in a run, n = 41 is the last round.
    for (uint64_t n = 1;; ++n) {
      TempMachine machine;
      Prepare(machine);
      FaultInjectingPlatform faults(machine.Platform());
      ScriptedBoxes boxes(faults);
      RunContext ctx = test::ContextOn(boxes, machine.Context());
      // Set after Prepare, and for writes alone, so n counts the writes of the builder run.
      faults.SetMask(FaultOp::kWrite);
      if (shortWrite) {
        faults.ShortWriteAt(n);
      } else {
        faults.FailAt(n);
      }

      // The result is not used: the box shown decides below which of the two outcomes is checked.
      RunBuilder(ctx);

      const std::string what =
          (shortWrite ? "short write " : "failed write ") + std::to_string(n);
      // Must be an ASSERT, as the lines below read shown[0].
      ASSERT_EQ(1u, boxes.shown.size()) << what;
      // Success is allowed in spite of the fault, since the run may get past a failed write, but
      // then the setup file must be whole.
      if (boxes.shown[0].flags == kSuccessReport) {
        ExpectLayout(machine.ReadFile("C:\\SETUP\\setupkld.exe"));
      } else {
        // rfind from position 0 can match only at the start, so 0 means that the text begins with
        // this prefix.
        EXPECT_EQ(0, boxes.shown[0].text.rfind("Compression failed! ", 0))
            << what;
        EXPECT_FALSE(machine.Exists("C:\\SETUP\\setupkld.exe")) << what;
      }
      // Tested after the checks, so the last round, in which no fault fired, is checked as well.
      if (!faults.Fired()) break;
    }
  }
}

}  // namespace
}  // namespace kld
