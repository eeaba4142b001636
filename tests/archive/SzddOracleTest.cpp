// Outside implementations as judges: libmspack and msexpand expand what we
// write, our decoder expands what mscompress writes, and our output is never
// longer than mscompress's. Each judge is used where it is installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "szdd/Szdd.h"
#include "tests/archive/SzddInputs.h"

#ifdef KLD_HAVE_LIBMSPACK
#include <mspack.h>
#endif

namespace kld::test {
namespace {

using szdd::Compress;
using szdd::Expand;
using szdd::ExpandStatus;

class SzddOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kld_szdd_oracle_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()),
            static_cast<std::streamsize>(data.size()));
  }
  static Bytes Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), {});
  }
  static bool Installed(const char* tool) {
    return access((std::string("/usr/bin/") + tool).c_str(), X_OK) == 0;
  }
  static int Run(const std::string& command) {
    return std::system(command.c_str());
  }

  // The shaped inputs plus the real programs that are present.
  static std::vector<SzddInput> AllInputs() {
    std::vector<SzddInput> all = ShapedInputs();
    for (const auto& name : WineDlls()) {
      const Bytes data = Read(kWineDllDir + name);
      if (!data.empty()) all.push_back({name, data});
    }
    return all;
  }

  std::string dir_;
};

// Hand-made streams at the window's edges, so that the judges also rule on
// cases our encoder may never produce.
std::vector<SzddInput> EdgeStreams() {
  auto header = [](uint32_t length) {
    Bytes h(szdd::kSignature, szdd::kSignature + 8);
    h.push_back('A');
    h.push_back(0);
    for (unsigned b = 0; b < 4; ++b)
      h.push_back(static_cast<uint8_t>(length >> (8 * b)));
    return h;
  };
  return {
      // Match at the write position, then into the blanks below it.
      {"write_position", Concat(header(6), {0x00, 0xF0, 0xF0, 0x64, 0x00})},
      // Literal then a copy of distance 1 over itself.
      {"overlap", Concat(header(6), {0x01, 'a', 0xF0, 0xF2})},
      // Two blanks, the literal, a blank.
      {"blanks_and_own", Concat(header(5), {0x01, 'x', 0xEE, 0xF1})},
  };
}

#ifdef KLD_HAVE_LIBMSPACK
// Expands a file with libmspack's SZDD decompressor.
bool MspackExpand(const std::string& in, const std::string& out) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  if (d == nullptr) return false;
  const int err = d->decompress(d, in.c_str(), out.c_str());
  mspack_destroy_szdd_decompressor(d);
  return err == MSPACK_ERR_OK;
}
#endif

TEST_F(SzddOracle, LibmspackExpandsOurOutput) {
#ifndef KLD_HAVE_LIBMSPACK
  GTEST_SKIP() << "built without libmspack";
#else
  for (const auto& in : AllInputs()) {
    const Bytes packed = Compress(in.data.data(), in.data.size());
    Write(Path("in.szdd"), packed);
    ASSERT_TRUE(MspackExpand(Path("in.szdd"), Path("out"))) << in.name;
    EXPECT_TRUE(Read(Path("out")) == in.data) << in.name;
  }
#endif
}

TEST_F(SzddOracle, LibmspackAgreesOnEdgeStreams) {
#ifndef KLD_HAVE_LIBMSPACK
  GTEST_SKIP() << "built without libmspack";
#else
  for (const auto& s : EdgeStreams()) {
    Write(Path("edge.szdd"), s.data);
    ASSERT_TRUE(MspackExpand(Path("edge.szdd"), Path("out"))) << s.name;
    Bytes ours;
    ASSERT_EQ(Expand(s.data.data(), s.data.size(), ours), ExpandStatus::kOk)
        << s.name;
    EXPECT_TRUE(Read(Path("out")) == ours) << s.name;
  }
#endif
}

TEST_F(SzddOracle, MsexpandExpandsOurOutput) {
  if (!Installed("msexpand")) GTEST_SKIP() << "msexpand not installed";
  for (const auto& in : AllInputs()) {
    Write(Path("in.szdd"), Compress(in.data.data(), in.data.size()));
    ASSERT_EQ(
        Run("msexpand < '" + Path("in.szdd") + "' > '" + Path("out") + "'"), 0)
        << in.name;
    EXPECT_TRUE(Read(Path("out")) == in.data) << in.name;
  }
  for (const auto& s : EdgeStreams()) {
    Write(Path("edge.szdd"), s.data);
    ASSERT_EQ(
        Run("msexpand < '" + Path("edge.szdd") + "' > '" + Path("out") + "'"),
        0);
    Bytes ours;
    ASSERT_EQ(Expand(s.data.data(), s.data.size(), ours), ExpandStatus::kOk);
    EXPECT_TRUE(Read(Path("out")) == ours) << s.name;
  }
}

TEST_F(SzddOracle, WeExpandMscompressOutputAndAreNeverLonger) {
  if (!Installed("mscompress")) GTEST_SKIP() << "mscompress not installed";
  for (const auto& in : AllInputs()) {
    // mscompress 0.4 writes wrong bytes for inputs under 16 bytes (its
    // lookahead is never filled), so those prove nothing.
    if (in.data.size() < 16) continue;
    Write(Path("f"), in.data);
    std::remove(Path("f_").c_str());
    ASSERT_EQ(Run("cd '" + dir_ + "' && mscompress f"), 0) << in.name;
    const Bytes theirs = Read(Path("f_"));
    Bytes back;
    ASSERT_EQ(Expand(theirs.data(), theirs.size(), back), ExpandStatus::kOk)
        << in.name;
    EXPECT_TRUE(back == in.data) << in.name;
    EXPECT_LE(Compress(in.data.data(), in.data.size()).size(), theirs.size())
        << in.name;
  }
}

}  // namespace
}  // namespace kld::test
