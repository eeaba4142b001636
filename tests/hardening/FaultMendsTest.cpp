// Faults the sweep found, each shown on its own at the smallest scale.
#include <gtest/gtest.h>

#include <string>

#include "integration/Win16Mouse.h"
#include "platform/testkit/FaultInjectingPlatform.h"
#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"
#include "tests/common/TempMachine.h"

using namespace kld::integration;

namespace kld::test {
namespace {

// A read that fails part-way through a text file is no end of file: the
// list would be saved back over the file cut short.
TEST(LineListLoad, AFailedReadRaisesInsteadOfEndingTheList) {
  TempMachine m;
  std::string text;
  for (int i = 0; i < 900; ++i) text += "line " + std::to_string(i) + "\r\n";
  m.WriteFile("C:\\SM\\DRVALL.INF", text);
  FaultInjectingPlatform faults(m.Platform());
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

// A list that could not take the whole file (a line over 255 bytes, text
// behind a NUL or ^Z) is never saved over it; an end mark with nothing but
// line ends behind it, as DOS editors leave one, is no loss.
TEST(LineListSave, AListNotLoadedWholeLeavesItsFileAsItIs) {
  const std::string lines = "[CardReader]\r\n1;OTHER;READER\r\n";
  const std::string big(5000, 'x');
  struct Case {
    const char* name;
    std::string text;
    bool whole;
  };
  const Case cases[] = {
      {"plain", lines, true},
      {"^Z at the end", lines + "\x1A", true},
      {"^Z and NUL behind the last line end", lines + "\x1A\r\n" + '\0', true},
      {"a line of 256 bytes", lines + std::string(256, 'a') + "\r\n", false},
      {"a line of 255 bytes", lines + std::string(255, 'a') + "\r\n", true},
      {"text behind a NUL", lines + '\0' + "[Banks]\r\n", false},
      {"text behind a ^Z", lines + "\x1A[Banks]\r\n", false},
      {"a ^Z in the first of several passes",
       lines + "\x1A\r\n" + big.substr(0, 200) + "\r\n" + big + "\r\n", false},
  };
  for (const Case& c : cases) {
    TempMachine m;
    m.WriteFile("C:\\SM\\DRVALL.INF", c.text);
    TStringList list;
    list.LoadFromFile(m.Platform(), "C:\\SM\\DRVALL.INF");
    EXPECT_EQ(list.LoadedWhole(), c.whole) << c.name;
    list.Add("3;KALDORAN;QUADRELLO");
    bool saved = true;
    try {
      list.SaveToFileReplacing(m.Platform(), "C:\\SM\\DRVALL.INF");
    } catch (const Excpt& e) {
      saved = false;
      EXPECT_EQ(e.Message(), CountedString("ReadError")) << c.name;
    }
    EXPECT_EQ(saved, c.whole) << c.name;
    if (!c.whole) {
      EXPECT_EQ(m.ReadFile("C:\\SM\\DRVALL.INF"), c.text) << c.name;
    }
    EXPECT_FALSE(m.Exists("C:\\SM\\DRVALL.IN$")) << c.name;
  }
}

constexpr const char* kSystemIni =
    "[boot]\r\nmouse.drv=mouse.drv\r\ndrivers=mmsystem.dll\r\n"
    "[boot.description]\r\nmouse.drv=Microsoft, or IBM PS/2\r\n"
    "[386Enh]\r\nmouse=*vmd\r\n";

// Cut short at any of its writes and run once more, the mouse install
// still keeps the previous entries (our driver is entered only after they
// are kept; cut right after it, only our own description text is missing),
// and the uninstall leaves SYSTEM.INI as one uncut run does (the previous
// driver comes back only after the rest).
TEST(Win16Mouse, ARunCutShortAtAnyWriteIsMadeGoodByTheNextRun) {
  for (bool uninstall : {false, true}) {
    std::string uncut;
    for (int n = 1; n <= 12; ++n) {
      TempMachine m(PlatformKind::kWin31);
      m.WriteFile("C:\\WINDOWS\\SYSTEM\\KLDMS.DRV", "driver");
      m.WriteFile("C:\\WINDOWS\\SYSTEM\\KLDMSH.DRV", "driver");
      m.WriteFile("C:\\WINDOWS\\SYSTEM.INI", kSystemIni);
      RunContext& ctx = m.Context();
      ctx.platformKind = PlatformKind::kWin31;
      ctx.readerName = "QUADRELLO";
      if (uninstall) {
        EXPECT_TRUE(Win16MouseInstall(ctx));
      }
      // INI writes stop at the nth: the machine as a run killed there
      // leaves it.
      FaultInjectingPlatform cut(m.Platform());
      cut.SetMask(FaultOp::kProfilePut);
      cut.FailAt(n, /*persistent=*/true);
      RunContext cutCtx = ContextOn(cut, ctx);
      if (uninstall) {
        static_cast<void>(Win16MouseUninstall(cutCtx));
        static_cast<void>(Win16MouseUninstall(ctx));
      } else {
        static_cast<void>(Win16MouseInstall(cutCtx));
        static_cast<void>(Win16MouseInstall(ctx));
      }
      const std::string now = m.ReadFile("C:\\WINDOWS\\SYSTEM.INI");
      const std::string where =
          std::string(uninstall ? "uninstall" : "install") + " cut at write " +
          std::to_string(n) + ":\n" + now;
      if (n == 1) uncut = now;  // nothing written: the next run is whole
      if (uninstall) {
        EXPECT_EQ(now, uncut) << where;
        EXPECT_NE(now.find("[386Enh]\r\nmouse=*vmd\r\n"), std::string::npos)
            << where;
        continue;
      }
      for (const char* kept :
           {"mouse.drv=KLDMS.DRV\r\n", "mouse.org=mouse.drv\r\n",
            "mouse.org=Microsoft, or IBM PS/2\r\n", "mouse=*vmd\r\n",
            "mouseorg=*vmd\r\n", "drivers=KLDMSH.DRV mmsystem.dll\r\n"})
        EXPECT_NE(now.find(kept), std::string::npos) << kept << where;
    }
  }
}

}  // namespace
}  // namespace kld::test
