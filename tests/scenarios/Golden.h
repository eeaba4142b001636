// Expected results of whole runs, kept as text files beside the tests
// (tests/scenarios/expected/<name>.txt). KLD_UPDATE_EXPECTED=1 writes the
// actual results there instead, for review before they are committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kld::test {

// CR LF shown as a plain line end, any other CR made visible.
inline std::string Visible(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r') {
      out += "<CR>";
      continue;
    }
    out += text[i];
  }
  return out;
}

inline std::string ExpectedPath(const std::string& name) {
  return std::string(KLD_SOURCE_DIR) + "/tests/scenarios/expected/" + name +
         ".txt";
}

inline void ExpectAsRecorded(const std::string& name,
                             const std::string& actual) {
  const std::string path = ExpectedPath(name);
  const char* update = std::getenv("KLD_UPDATE_EXPECTED");
  if (update && *update == '1') {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no expected result " << path;
  std::ostringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "expected result: " << path;
}

}  // namespace kld::test
