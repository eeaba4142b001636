// The machines of the whole-run scenarios as a user has them before the
// first install, and the snapshot every scenario compares.
#pragma once

#include <string>

#include "support/FileHelpers.h"
#include "tests/scenarios/Golden.h"
#include "tests/scenarios/ScenarioMachine.h"

namespace kld::test {

constexpr const char* kWinIni =
    "[windows]\r\nload=\r\n[intl]\r\nsLanguage=enu\r\n";

constexpr const char* kSystemIni =
    "; this machine's own settings\r\n"
    "[boot]\r\n"
    "shell=progman.exe\r\n"
    "mouse.drv=mouse.drv\r\n"
    "drivers=mmsystem.dll\r\n"
    "\r\n"
    "[boot.description]\r\n"
    "mouse.drv=Microsoft, or IBM PS/2\r\n"
    "[386Enh]\r\n"
    "device=*vpicd\r\n"
    "mouse=*vmd\r\n"
    "device=*vtd\r\n"
    "[drivers]\r\n"
    "timer=timer.drv\r\n";

constexpr const char* kSetupInf =
    "[setup]\r\n"
    "help = setup.hlp\r\n"
    "[pointing.device]\r\n"
    "ps2mouse = x:mouse.drv,\"Microsoft, or IBM PS/2\",x:*vmd,\r\n"
    "[keyboard.drivers]\r\n"
    "kbd = x:keyboard.drv,\"Enhanced 101 or 102 key US\"\r\n";

struct Kind {
  const char* name;
  PlatformKind kind;
  bool windows310;  // SYSTEM\KRNL386.EXE reports 3.10
};

// A machine of one kind as a user has it before the first install.
inline void LayOut(ScenarioMachine& s, const Kind& k) {
  TempMachine& m = s.Machine();
  m.WriteFile("C:\\WINDOWS\\WIN.INI", kWinIni);
  if (k.kind == PlatformKind::kWin31) {
    m.WriteFile("C:\\WINDOWS\\SYSTEM.INI", kSystemIni);
    m.WriteFile("C:\\WINDOWS\\SYSTEM\\SETUP.INF", kSetupInf);
    m.WriteFile("C:\\WINDOWS\\SYSTEM\\KRNL386.EXE", "kernel without version");
    // Without version information the version text is the time of day.
    const DosStamp time =
        k.windows310 ? (3u << 11 | 10u << 5) : (3u << 11 | 11u << 5);
    EXPECT_TRUE(SetFileStamp(m.Platform(), "C:\\WINDOWS\\SYSTEM\\KRNL386.EXE",
                             (0x2686u << 16) | time));
  }
}

inline std::string Snapshot(ScenarioMachine& s) {
  std::string text = "== boxes\n" + s.Boxes();
  text += "== companion commands\n" + s.CompanionCommands();
  text += "== setupkld.log\n" + Visible(s.Log());
  for (const char* ini :
       {"C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\SYSTEM.INI",
        "C:\\WINDOWS\\SYSTEM\\SETUP.INF", "C:\\WINDOWS\\WININIT.INI",
        "C:\\SM\\DRVALL.INF", "C:\\SM\\CREADER.INI"}) {
    text += std::string("== ") + ini + "\n" + Visible(s.Text(ini));
    if (!text.empty() && text.back() != '\n') text += "\n";
  }
  text += "== tree\n" + s.Tree();
  return text;
}

}  // namespace kld::test
