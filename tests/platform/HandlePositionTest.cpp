// The position a host file handle keeps: seeks, reads and writes against a
// plain model of the file, on both sides of what a read-only handle reads
// ahead; and what that handle sees when the file changes under it, through
// another handle of this program or by another program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/TempMachine.h"

namespace kld {
namespace {

constexpr int32_t kBig = 600 * 1024;  // more than two read-aheads

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
  return bytes;
}

// One call on the handle: a seek (origin, offset), a read of `value` bytes,
// or a write of `value` bytes of the letter `fill`.
struct Step {
  char op;  // 's', 'r', 'w'
  int origin;
  int32_t value;
  char fill = 'w';
};

// The DOS contract on a byte string: what each step returns and reads.
class Model {
 public:
  explicit Model(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t Seek(int origin, int32_t offset) {
    const int64_t base = origin == SeekFrom::kStart ? 0
                         : origin == SeekFrom::kCurrent
                             ? at_
                             : int64_t(bytes_.size());
    if (base + offset < 0) return -1;
    at_ = base + offset;
    return int32_t(at_);
  }
  std::string Read(int32_t count) {
    if (at_ >= int64_t(bytes_.size())) return "";
    std::string got = bytes_.substr(size_t(at_), size_t(count));
    at_ += int64_t(got.size());
    return got;
  }
  void Write(const std::string& data) {
    if (size_t(at_) + data.size() > bytes_.size()) {
      bytes_.resize(size_t(at_) + data.size(), '\0');
    }
    bytes_.replace(size_t(at_), data.size(), data);
    at_ += int64_t(data.size());
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t at_ = 0;
};

void Play(HostPlatform& p, FileHandle h, Model& model,
          const std::vector<Step>& steps) {
  std::vector<char> buffer;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.op == 's') {
      EXPECT_EQ(p.DosSeek(h, s.value, s.origin), model.Seek(s.origin, s.value));
    } else if (s.op == 'r') {
      buffer.assign(size_t(s.value), '\0');
      const std::string want = model.Read(s.value);
      const int32_t got = p.DosRead(h, buffer.data(), s.value);
      ASSERT_EQ(got, int32_t(want.size()));
      EXPECT_TRUE(std::string(buffer.data(), size_t(got)) == want);
    } else {
      const std::string data(size_t(s.value), s.fill);
      model.Write(data);
      EXPECT_EQ(p.DosWrite(h, data.data(), s.value), s.value);
    }
    EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kCurrent),
              model.Seek(SeekFrom::kCurrent, 0));
  }
}

constexpr int kStart = SeekFrom::kStart;
constexpr int kCurrent = SeekFrom::kCurrent;
constexpr int kEnd = SeekFrom::kEnd;

// Reads and seeks every handle serves alike: small reads in a row, across
// the read-ahead's end, back into what was read, one larger than the
// read-ahead, up to the end and past it, refused seeks.
const std::vector<Step> kReads = {
    {'r', 0, 6000},       {'r', 0, 1},          {'r', 0, 22},
    {'s', kCurrent, -23}, {'r', 0, 30},         {'s', kStart, 262144 - 10},
    {'r', 0, 20},         {'s', kCurrent, -15}, {'r', 0, 8192},
    {'r', 0, 300000},     {'s', kCurrent, -1},  {'r', 0, 2},
    {'s', kEnd, -5},      {'r', 0, 10},         {'r', 0, 10},
    {'s', kEnd, 100},     {'r', 0, 1},          {'s', kCurrent, -(kBig + 200)},
    {'r', 0, 3},          {'s', kStart, -1},    {'r', 0, 4},
    {'s', kStart, 0},     {'r', 0, kBig + 1},
};

TEST(HandlePosition, SeeksAndReadsAgreeWithTheFileOnEveryKindOfHandle) {
  for (int mode : {0x00, 0x40, 0x20, 0x02}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    test::TempMachine machine;
    HostPlatform& p = machine.Platform();
    machine.WriteFile("C:\\BIG.DAT", Pattern(kBig));
    Model model(Pattern(kBig));
    const FileHandle h = p.DosOpen("C:\\BIG.DAT", mode);
    ASSERT_GE(h, 0);
    Play(p, h, model, kReads);
    EXPECT_TRUE(p.DosClose(h));
  }
}

TEST(HandlePosition, WritesLandAtThePositionAndReadsSeeThem) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\BIG.DAT", Pattern(kBig));
  Model model(Pattern(kBig));
  const FileHandle h = p.DosOpen("C:\\BIG.DAT", 0x02);
  ASSERT_GE(h, 0);
  Play(p, h, model,
       {
           {'r', 0, 100},
           {'w', 0, 10, 'a'},
           {'s', kCurrent, -20},
           {'r', 0, 30},
           {'s', kEnd, 0},
           {'w', 0, 5, 'b'},  // appended
           {'s', kEnd, 1000},
           {'w', 0, 3, 'c'},  // past the end: the gap reads as zeros
           {'s', kEnd, -1010},
           {'r', 0, 1010},
           {'s', kStart, 262140},
           {'w', 0, 9, 'd'},  // across where a read-ahead would end
           {'s', kStart, 262130},
           {'r', 0, 30},
       });
  EXPECT_TRUE(p.DosClose(h));
  EXPECT_TRUE(machine.ReadFile("C:\\BIG.DAT") == model.Bytes());
}

std::string ReadSome(HostPlatform& p, FileHandle h, int32_t count) {
  std::string out(size_t(count), '\0');
  const int32_t got = p.DosRead(h, out.data(), count);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

// Writes from this program through any of its handles, or by making the
// file anew, show in what a read-only handle of the same file reads next.
TEST(HandlePosition, AReadOnlyHandleSeesThisProgramsWritesToTheFile) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\F.DAT", "0123456789");
  const FileHandle reader = p.DosOpen("C:\\F.DAT", 0x40);
  const FileHandle writer = p.DosOpen("C:\\F.DAT", 0x41);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(ReadSome(p, reader, 4), "0123");
  EXPECT_EQ(p.DosSeek(writer, 2, SeekFrom::kStart), 2);
  EXPECT_EQ(p.DosWrite(writer, "XY", 2), 2);
  EXPECT_EQ(ReadSome(p, reader, 4), "4567");
  EXPECT_EQ(p.DosSeek(reader, 0, SeekFrom::kStart), 0);
  EXPECT_EQ(ReadSome(p, reader, 20), "01XY456789");
  EXPECT_TRUE(p.DosClose(writer));

  const FileHandle made = p.DosCreate("C:\\F.DAT");
  ASSERT_GE(made, 0);
  EXPECT_EQ(p.DosSeek(reader, 0, SeekFrom::kStart), 0);
  EXPECT_EQ(ReadSome(p, reader, 20), "");
  EXPECT_EQ(p.DosWrite(made, "new", 3), 3);
  EXPECT_EQ(p.DosSeek(reader, 0, SeekFrom::kStart), 0);
  EXPECT_EQ(ReadSome(p, reader, 20), "new");
  EXPECT_TRUE(p.DosClose(made));
  EXPECT_TRUE(p.DosClose(reader));
}

// Another program's changes: a read at the end asks the file again, and a
// seek from the end sees the size now and lets go of older bytes.
TEST(HandlePosition, AReadOnlyHandleSeesAFileAnotherProgramChanged) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\LOG.TXT", "abc");
  const std::string host = machine.HostPath("C:\\LOG.TXT");
  FileHandle h = p.DosOpen("C:\\LOG.TXT", 0x40);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadSome(p, h, 3), "abc");
  EXPECT_EQ(ReadSome(p, h, 3), "");
  std::ofstream(host, std::ios::binary | std::ios::app) << "def";
  EXPECT_EQ(ReadSome(p, h, 8), "def");
  EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kEnd), 6);
  EXPECT_TRUE(p.DosClose(h));

  machine.WriteFile("C:\\LOG.TXT", "0123456789");
  h = p.DosOpen("C:\\LOG.TXT", 0x40);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadSome(p, h, 2), "01");
  std::ofstream(host, std::ios::binary | std::ios::trunc) << "abcdefghijKLM";
  EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kEnd), 13);
  EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kStart), 0);
  EXPECT_EQ(ReadSome(p, h, 20), "abcdefghijKLM");
  EXPECT_TRUE(p.DosClose(h));
}

// A seek from the end right after the open takes the size the open saw, as
// if it had been made then (every log line opens and seeks so); after
// anything else through the handle it takes the size of the moment.
TEST(HandlePosition, ASeekFromTheEndRightAfterTheOpenIsMadeAtTheOpen) {
  test::TempMachine machine;
  HostPlatform& p = machine.Platform();
  machine.WriteFile("C:\\LOG.TXT", "abc");
  const std::string host = machine.HostPath("C:\\LOG.TXT");
  for (int access : {0x40, 0x41, 0x42}) {
    SCOPED_TRACE(access);
    FileHandle h = p.DosOpen("C:\\LOG.TXT", access);
    ASSERT_GE(h, 0);
    const int32_t size = int32_t(std::filesystem::file_size(host));
    std::ofstream(host, std::ios::binary | std::ios::app) << "d";
    EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kEnd), size);
    std::ofstream(host, std::ios::binary | std::ios::app) << "e";
    EXPECT_EQ(p.DosSeek(h, 0, SeekFrom::kEnd), size + 2);
    EXPECT_TRUE(p.DosClose(h));
  }
}

}  // namespace
}  // namespace kld
