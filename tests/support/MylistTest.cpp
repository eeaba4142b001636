#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"

namespace kld {
namespace {

// A byte stream in memory: reads hand out at most `readChunk` bytes per
// call, writes stop at `capacity` (a full disk); every Write is recorded.
class MemoryStream : public TStream {
 public:
  explicit MemoryStream(std::string data = "") : data_(std::move(data)) {}
  int32_t Read(void* buffer, int32_t count) override {
    size_t n = std::min<size_t>(count, data_.size() - pos_);
    n = std::min<size_t>(n, readChunk);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    reads.push_back(count);
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    size_t n = std::min<size_t>(count, capacity - data_.size());
    data_.append(static_cast<const char*>(buffer), n);
    writes.push_back(count);
    return static_cast<int32_t>(n);
  }
  int32_t Seek(int32_t offset, int origin) override {
    pos_ = origin == 0 ? offset : pos_ + offset;
    return static_cast<int32_t>(pos_);
  }
  const std::string& Data() const { return data_; }

  size_t readChunk = SIZE_MAX;
  size_t capacity = SIZE_MAX;
  std::vector<int32_t> reads, writes;

 private:
  std::string data_;
  size_t pos_ = 0;
};

std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Get(i).str());
  return out;
}

std::vector<std::string> Load(const std::string& bytes) {
  MemoryStream stream(bytes);
  TStringList list;
  list.LoadFromStream(stream);
  return Lines(list);
}

std::string RaisedBy(const std::function<void()>& action) {
  try {
    action();
  } catch (const Excpt& e) {
    return e.Message().str();
  }
  return "";
}

using V = std::vector<std::string>;

TEST(MylistTest, LoadSplitsAtEveryLineEndAndStopsAtEndMarks) {
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {"\x1A"
       "abc\r\n",
       {}},
      {"ab\x1A"
       "cd\r\n",
       {"ab"}},
      {"ab\r\n\x1A"
       "cd",
       {"ab"}},
      {std::string("ab\0cd\r\n", 7), {"ab"}},
      {"\tx \x01\r\n", {"\tx \x01"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.bytes), c.lines) << c.bytes;
}

TEST(MylistTest, LoadCutsLongLinesAndCarriesLinesAcrossPasses) {
  std::string longLine(300, 'x');
  EXPECT_EQ(Load(longLine + "\r\nnext\r\n"),
            V({std::string(255, 'x'), "next"}));

  // Many lines over several 4096-byte passes, with a CR LF split between two
  // passes, come back exactly; the stream is read in 4096-byte passes.
  std::string text;
  V expected;
  for (int i = 0; text.size() < 13000; ++i) {
    std::string line(static_cast<size_t>(i % 97),
                     static_cast<char>('a' + i % 26));
    expected.push_back(line);
    text += line + "\r\n";
  }
  for (size_t pad : {4092u, 4093u}) {  // CR LF at the end of a pass, or split
    std::string shifted = "x\n" + std::string(pad, 'p') + "\r\n" + text;
    MemoryStream stream(shifted);
    TStringList list;
    list.LoadFromStream(stream);
    V want = expected;
    want.insert(want.begin(), {"x", std::string(255, 'p')});
    EXPECT_EQ(Lines(list), want) << pad;
    EXPECT_EQ(stream.reads.front(), 4096);
  }

  // A last line without a line end, carried over from a full pass.
  std::string unended = std::string(4000, 'u') + "\n" + std::string(200, 'v');
  EXPECT_EQ(Load(unended), V({std::string(255, 'u'), std::string(200, 'v')}));

  // Exactly one pass ending with a line feed: the next pass reads nothing.
  std::string exact = std::string(4095, 'q') + "\n";
  EXPECT_EQ(Load(exact), V({std::string(255, 'q')}));
}

TEST(MylistTest, LineTooLongWhenAFullPassHasNoLineFeedAfterItsFirstByte) {
  // Lone CRs load line by line while the text stays below one pass ...
  std::string crs;
  for (int i = 0; i < 400; ++i) crs += "line\r";
  EXPECT_EQ(Load(crs).size(), 400u);
  // ... but a full pass without a line feed fails.
  TStringList list;
  MemoryStream big(crs + crs + crs);
  EXPECT_EQ(RaisedBy([&] { list.LoadFromStream(big); }), "Line too long");
  MemoryStream first("\n" + std::string(5000, 'z'));
  EXPECT_EQ(RaisedBy([&] { list.LoadFromStream(first); }), "Line too long");
  // The lines before the failure stay.
  MemoryStream later("a\r\n" + std::string(5000, 'z') + "\n" +
                     std::string(5000, 'z'));
  EXPECT_EQ(RaisedBy([&] { list.LoadFromStream(later); }), "Line too long");
  EXPECT_EQ(Lines(list), V({"a"}));
}

TEST(MylistTest, SaveWritesCrLfAfterEveryLineInBlocks) {
  TStringList list;
  {
    MemoryStream empty;
    list.SaveToStream(empty);
    EXPECT_EQ(empty.Data(), "");
    EXPECT_TRUE(empty.writes.empty());
  }
  list.Add("a");
  list.Add("b");
  MemoryStream two;
  list.SaveToStream(two);
  EXPECT_EQ(two.Data(), "a\r\nb\r\n");

  // 255-byte lines: 15 lines (3855 bytes) reach the flush mark, so the first
  // block written is 3855 bytes, and saving then loading gives the lines back.
  TStringList many;
  for (int i = 0; i < 40; ++i) {
    many.Add(std::string(255, static_cast<char>('A' + i % 26)));
  }
  MemoryStream out;
  many.SaveToStream(out);
  EXPECT_EQ(out.writes, std::vector<int32_t>({3855, 3855, 2570}));
  EXPECT_EQ(Load(out.Data()), Lines(many));
}

TEST(MylistTest, WriteErrorWhenTheStreamTakesLess) {
  TStringList list;
  for (int i = 0; i < 20; ++i) list.Add(std::string(255, 'w'));
  MemoryStream full;
  full.capacity = 5000;
  EXPECT_EQ(RaisedBy([&] { list.SaveToStream(full); }), "WriteError");
  EXPECT_EQ(full.Data().size(), 5000u);  // what was written stays
  MemoryStream none;
  WriteAll(none, "x", 0);
  EXPECT_TRUE(none.writes.empty());
}

TEST(MylistTest, IndexedEditsAndTheirRange) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  list.Insert(0, "a");
  list.Insert(2, "d");  // at Count: appends
  list.Insert(2, "c");
  EXPECT_EQ(Lines(list), V({"a", "b", "c", "d"}));
  list.Put(1, "B");
  list.Delete(3);
  EXPECT_EQ(Lines(list), V({"a", "B", "c"}));
  EXPECT_EQ(list.Count(), 3);

  struct Bad {
    const char* what;
    std::function<void()> action;
  } bad[] = {
      {"Get(Count)", [&] { list.Get(3); }},
      {"Get(-1)", [&] { list.Get(-1); }},
      {"Put(Count)", [&] { list.Put(3, "x"); }},
      {"Delete(Count)", [&] { list.Delete(3); }},
      {"Insert(Count+1)", [&] { list.Insert(4, "x"); }},
      {"Insert(-1)", [&] { list.Insert(-1, "x"); }},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(RaisedBy(b.action), "ListIndexError") << b.what;
  }
  EXPECT_EQ(Lines(list), V({"a", "B", "c"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(MylistTest, ListCapacityGrowsInStepsAndStopsAt16368Lines) {
  TList list;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 50; ++i) {
    list.Add(nullptr);
    if (capacities.empty() || capacities.back() != list.Capacity()) {
      capacities.push_back(list.Capacity());
    }
  }
  EXPECT_EQ(capacities, std::vector<int32_t>({4, 8, 16, 32, 48, 64}));

  TStringList lines;
  for (int i = 0; i < 16368; ++i) lines.Add("");
  EXPECT_EQ(RaisedBy([&] { lines.Add("one too many"); }), "ListIndexError");
  EXPECT_EQ(RaisedBy([&] { lines.Insert(0, "one too many"); }),
            "ListIndexError");
  EXPECT_EQ(lines.Count(), 16368);
  EXPECT_EQ(lines.Get(0).str(), "");
}

}  // namespace
}  // namespace kld
