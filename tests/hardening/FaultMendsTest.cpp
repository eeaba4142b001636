// Faults the sweep found, each shown on its own at the smallest scale.
#include <gtest/gtest.h>

#include <string>

#include "platform/testkit/FaultInjection.h"
#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"
#include "tests/common/TempMachine.h"

namespace kld::test {
namespace {

// A read that fails part-way through a text file is no end of file: the
// list would be saved back over the file cut short.
TEST(LineListLoad, AFailedReadRaisesInsteadOfEndingTheList) {
  TempMachine m;
  std::string text;
  for (int i = 0; i < 900; ++i) text += "line " + std::to_string(i) + "\r\n";
  m.WriteFile("C:\\SM\\DRVALL.INF", text);
  FaultInjectionPlatform faults(m.Platform());
  faults.SetMask(FaultOp::kRead);
  // The first read, and a later one of a file longer than one pass.
  for (uint64_t at : {1, 2}) {
    faults.FailAt(at);
    TStringList list;
    try {
      list.LoadFromFile(faults, "C:\\SM\\DRVALL.INF");
      ADD_FAILURE() << "no error for a failed read #" << at;
    } catch (const Excpt& e) {
      EXPECT_EQ(e.Message(), CountedString("ReadError")) << at;
    }
    EXPECT_EQ(m.ReadFile("C:\\SM\\DRVALL.INF"), text);
  }
  faults.Disarm();
  TStringList list;
  list.LoadFromFile(faults, "C:\\SM\\DRVALL.INF");
  EXPECT_EQ(list.Count(), 900);
}

}  // namespace
}  // namespace kld::test
