#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "integration/Companion.h"
#include "platform/host/HostPaths.h"
#include "platform/testkit/FakeClock.h"
#include "platform/testkit/ForwardingPlatform.h"
#include "platform/testkit/RecordingPlatform.h"
#include "run/Messages.h"
#include "support/Profile.h"
#include "support/Switches.h"
#include "tests/common/TempMachine.h"
#include "tests/common/Waiting.h"

using namespace kld::integration;

namespace kld {
namespace {

using test::ContextOn;
using test::TempMachine;

constexpr const char* kLog = "C:\\WINDOWS\\setupkld.log";
constexpr const char* kWinIni = "C:\\WINDOWS\\WIN.INI";
constexpr const char* kTrace = "C:\\WINDOWS\\KLDREG32.TRC";

// Reads the file in binary mode so that its bytes arrive unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string StandIn(const std::string& name) {
  std::ifstream in(std::string(KLD_STANDIN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Takes as a line just what a CR LF ends: "a\r\nb" gives {"a"}. A last line still being written by
// a running companion is therefore not counted until its end has arrived.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos;
       from = at + 2)
    lines.push_back(text.substr(from, at - from));
  return lines;
}

// A machine whose companion is one of the stand-ins (or none). While the
// setup waits on its fake clock, the real stand-in gets real time: each wait
// returns once every companion started so far has noted its work and, but
// for one that answers late (it waits for the test), has ended, so that
// the setup's own look for the companion's end never depends on how fast
// the stand-in exits.
struct Machine {
  Machine(PlatformKind kind, const char* companion)
      : temp(kind),
        system(temp.Platform()),
        platform(system),
        ctx(ContextOn(platform, temp.Context())) {
    ctx.platformKind = kind;
    ctx.readerName = "QUADRELLO";
    if (companion) Install(companion);
    platform.onWait = [this](uint32_t) { WaitForCompanions(); };
  }
  void Install(const char* companion) {
    temp.WriteFile("C:\\WINDOWS\\KLDREG32.EXE", StandIn(companion));
    endsByItself = std::string(companion) != "companion_late";
  }
  void WaitForCompanions() {
    test::Eventually([this] {
      return Done() >= system.programsStarted &&
             (!endsByItself || !CompanionRuns());
    });
  }
  bool CompanionRuns() {
    for (const TaskEntry& task : temp.Platform().TaskList()) {
      if (task.moduleName == "KLDREG32") return true;
    }
    return false;
  }
  int Done() {
    int done = 0;
    for (const auto& line : Trace()) {
      if (line.rfind("done ", 0) == 0) ++done;
    }
    return done;
  }
  std::vector<std::string> Trace() {
    return temp.Exists(kTrace) ? SplitLines(temp.ReadFile(kTrace))
                               : std::vector<std::string>();
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> commands;
    for (const auto& line : Trace()) {
      if (line.rfind("command ", 0) == 0) commands.push_back(line.substr(8));
    }
    return commands;
  }
  std::vector<std::string> Log() {
    return temp.Exists(kLog) ? SplitLines(temp.ReadFile(kLog))
                             : std::vector<std::string>();
  }
  // A look of its own, as the setup's after a wait: what the companion
  // wrote since is seen.
  std::string Key(const char* key) {
    temp.Platform().Paths().NextStep();
    return temp.Platform().ProfileGet(kWinIni, "KLDSCARD", key, "<absent>",
                                      250);
  }

  TempMachine temp;
  RecordingPlatform system;  // the programs started
  FakeClockPlatform platform;
  RunContext ctx;
  bool endsByItself = true;
};

TEST(RunRegistrationCompanion, AnswerOkInAnyCaseIsSuccess) {
  Machine m(PlatformKind::kWin95, "companion_ok");
  EXPECT_EQ(RunRegistrationCompanion(m.ctx, "inst").str(), "OK");
  // A success is logged as the bare command without its answer or the directory, while the command
  // line started carries the full path.
  EXPECT_EQ(m.Log(), std::vector<std::string>{"  kldreg32.exe inst"});
  EXPECT_EQ(m.system.commandLines,
            std::vector<std::string>{"C:\\WINDOWS\\kldreg32.exe inst"});
  // An answer that is there at the first look costs one short pause.
  EXPECT_EQ(m.platform.TotalWaited(), 2u);
  EXPECT_EQ(m.ctx.runErrorCode, 0);
}

TEST(RunRegistrationCompanion,
     AFailingAnswerIsLoggedUpperCasedAsARegistryError) {
  Machine m(PlatformKind::kWin95, "companion_fail");
  EXPECT_EQ(RunRegistrationCompanion(m.ctx, "pcsci").str(), "FAIL");
  // An answer other than OK is logged behind "ERROR:" and with "->" before the answer, and also
  // sets the error code.
  EXPECT_EQ(m.Log(),
            std::vector<std::string>{"  ERROR: kldreg32.exe pcsci -> FAIL"});
  EXPECT_EQ(m.ctx.runErrorCode, kErrRegistry);
}

TEST(RunRegistrationCompanion, NoAnswerCostsTheFullWaitOfFakeTimeOnly) {
  // Covers a companion that runs but says nothing and one that is not there at all; both must look
  // the same to the caller. The cast gives both elements one type, without which the list's type
  // could not be deduced.
  for (const char* companion : {"companion_silent", (const char*)nullptr}) {
    Machine m(PlatformKind::kWinNT, companion);
    // A stale answer of an earlier exchange must not count.
    m.temp.Platform().ProfilePut(kWinIni, "KLDSCARD", "KLDREG32", "OK");
    EXPECT_EQ(RunRegistrationCompanion(m.ctx, "uninst").str(), "");
    // Looks soon at first, then every 20 ms on the clock the setup was
    // given, for exactly the 2.5 s of the five half-second looks it always
    // had.
    std::vector<uint32_t> looks = {2, 4, 8, 16};
    // The first four looks take 2 + 4 + 8 + 16 = 30 ms and the next 123 take 2460, which makes
    // 2490. The last one is cut to 10 so that the sum is exactly 2500.
    looks.insert(looks.end(), 123, 20);
    looks.push_back(10);
    EXPECT_EQ(m.platform.Waits(), looks);
    EXPECT_EQ(m.platform.TotalWaited(), 2500u);
    EXPECT_EQ(m.Log(),
              std::vector<std::string>{"  ERROR: kldreg32.exe uninst -> "});
    EXPECT_EQ(m.ctx.runErrorCode, kErrRegistry);
    // The "OK" planted above must be gone from WIN.INI even though no new answer replaced it.
    EXPECT_EQ(m.Key("KLDREG32"), "<absent>");
  }
}

TEST(RunRegistrationCompanion, ALateAnswerIsMissedAndClearedBeforeTheNext) {
  Machine m(PlatformKind::kWin95, "companion_late");
  EXPECT_EQ(RunRegistrationCompanion(m.ctx, "inst").str(), "");
  // Let the late answer arrive, then exchange with a companion that fails.
  m.temp.WriteFile("C:\\WINDOWS\\KLDREG32.GO", "");
  ASSERT_TRUE(test::Eventually([&] { return m.Key("KLDREG32") == "OK"; }));
  // Its file is its running image until it has ended: only then can the
  // next companion take its place.
  ASSERT_TRUE(test::Eventually([&] { return !m.CompanionRuns(); }));
  m.Install("companion_fail");
  EXPECT_EQ(RunRegistrationCompanion(m.ctx, "autoi").str(), "FAIL");
}

// One operation run on a fresh machine, with everything it should leave behind. A null companion
// means that none is installed.
struct Exchange {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool (*operation)(RunContext&);
  PlatformKind kind;
  const char* companion;
  // Also true where the operation does not apply to the platform: skipping counts as success.
  bool result;
  std::vector<std::string> commands;  // as the companion saw them
  std::vector<std::string> log;
};

class Win32Operations : public testing::TestWithParam<Exchange> {};

TEST_P(Win32Operations, SendTheirCommandsInOrderOnTheirPlatforms) {
  const Exchange& e = GetParam();
  Machine m(e.kind, e.companion);
  EXPECT_EQ(e.operation(m.ctx), e.result);
  EXPECT_EQ(m.Commands(), e.commands);
  EXPECT_EQ(m.Log(), e.log);
  EXPECT_EQ(m.ctx.runErrorCode, e.result ? 0 : kErrRegistry);
  // An empty log marks an operation that does not apply, and then no program may be started. The
  // empty command list alone would not show this: "InstallWithoutCompanion" has one too, although
  // an exchange was tried.
  if (e.log.empty()) {
    EXPECT_TRUE(m.system.commandLines.empty());
  }
}

// Install and uninstall send two commands, and a failed first one keeps the second from being
// sent. The PC/SC operations are skipped on NT, and all five operations on 3.1. A skipped
// operation leaves the log without even its heading.
const Exchange kExchanges[] = {
    {"InstallOk",
     Win32Install,
     PlatformKind::kWin95,
     "companion_ok",
     true,
     {"inst", "autoi"},
     {"WIN32_INSTALL", "  kldreg32.exe inst", "  kldreg32.exe autoi"}},
    {"InstallFailStopsAfterInst",
     Win32Install,
     PlatformKind::kWinNT,
     "companion_fail",
     false,
     {"inst"},
     {"WIN32_INSTALL", "  ERROR: kldreg32.exe inst -> FAIL"}},
    {"InstallWithoutCompanion",
     Win32Install,
     PlatformKind::kWin95,
     nullptr,
     false,
     {},
     {"WIN32_INSTALL", "  ERROR: kldreg32.exe inst -> "}},
    {"UninstallOk",
     Win32Uninstall,
     PlatformKind::kWinNT,
     "companion_ok",
     true,
     {"uninst", "autou"},
     {"WIN32_UNINSTALL", "  kldreg32.exe uninst", "  kldreg32.exe autou"}},
    {"UninstallFailStopsAfterUninst",
     Win32Uninstall,
     PlatformKind::kWin95,
     "companion_fail",
     false,
     {"uninst"},
     {"WIN32_UNINSTALL", "  ERROR: kldreg32.exe uninst -> FAIL"}},
    {"MouseUninstall",
     Win32MouseUninstall,
     PlatformKind::kWinNT,
     "companion_ok",
     true,
     {"uninstm"},
     {"WIN32_MOUSE_UNINSTALL", "  kldreg32.exe uninstm"}},
    {"PcscInstall",
     Win32PcscInstall,
     PlatformKind::kWin95,
     "companion_ok",
     true,
     {"pcsci"},
     {"WIN32_PC/SC_INSTALL", "  kldreg32.exe pcsci"}},
    {"PcscUninstall",
     Win32PcscUninstall,
     PlatformKind::kWin95,
     "companion_fail",
     false,
     {"pcscu"},
     {"WIN32_PC/SC_UNINSTALL", "  ERROR: kldreg32.exe pcscu -> FAIL"}},
    {"PcscInstallNotOnNT",
     Win32PcscInstall,
     PlatformKind::kWinNT,
     "companion_ok",
     true,
     {},
     {}},
    {"PcscUninstallNotOnNT",
     Win32PcscUninstall,
     PlatformKind::kWinNT,
     "companion_ok",
     true,
     {},
     {}},
    {"InstallNotOn31",
     Win32Install,
     PlatformKind::kWin31,
     "companion_ok",
     true,
     {},
     {}},
    {"UninstallNotOn31",
     Win32Uninstall,
     PlatformKind::kWin31,
     "companion_ok",
     true,
     {},
     {}},
    {"MouseUninstallNotOn31",
     Win32MouseUninstall,
     PlatformKind::kWin31,
     "companion_ok",
     true,
     {},
     {}},
    {"PcscInstallNotOn31",
     Win32PcscInstall,
     PlatformKind::kWin31,
     "companion_ok",
     true,
     {},
     {}},
    {"PcscUninstallNotOn31",
     Win32PcscUninstall,
     PlatformKind::kWin31,
     "companion_ok",
     true,
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Win32Operations, testing::ValuesIn(kExchanges),
                         [](const auto& info) { return info.param.name; });

// The keys of both installs together: Win32Install writes five and Win32PcscInstall three, with
// KLDREGCS shared, which makes seven.
const char* const kInputKeys[] = {"KLDREGDS",  "KLDREGDSM", "KLDREGUS",
                                  "KLDREGUSM", "KLDREGCS",  "KLDREGDSP",
                                  "KLDREGUSP"};

TEST(Win32Install, HandsTheCompanionItsTextsAndTakesThemAwayAfter) {
  // The keys must be taken away after a failure just as after a success.
  for (const char* companion : {"companion_ok", "companion_fail"}) {
    Machine m(PlatformKind::kWin95, companion);
    m.ctx.readerName = "Card Reader_2";
    static_cast<void>(Win32Install(m.ctx));  // the trace is what counts here
    std::vector<std::string> trace = m.Trace();
    // The first exchange leaves seven lines: the command, five keys and "done". Win32Install goes
    // on to "autoi" when the answer is OK, so what follows differs between the two companions. The
    // minimum keeps the range valid when the trace is shorter.
    std::vector<std::string> first(
        trace.begin(), trace.begin() + std::min<size_t>(7, trace.size()));
    // The descriptions carry the reader name as it is, but the uninstall commands carry it
    // encoded, with the space as "_" and the underscore as \xB0. The literal is split after \xB0
    // because a following "2" would be read as part of the hex escape.
    EXPECT_EQ(first,
              (std::vector<std::string>{
                  "command inst", "KLDREGDS=Card Reader_2 - terminal driver",
                  "KLDREGDSM=Card Reader_2 - mouse driver",
                  "KLDREGUS=C:\\WINDOWS\\setupkld.exe uninstall "
                  "scn=Card_Reader\xB0"
                  "2",
                  "KLDREGUSM=C:\\WINDOWS\\setupkld.exe uninstall "
                  "scn=Card_Reader\xB0"
                  "2 onlymouse",
                  "KLDREGCS=Serial mousedevice attached to Card Reader_2",
                  "done inst"}))
        << companion;
    for (const char* key : kInputKeys) {
      EXPECT_EQ(m.Key(key), "<absent>") << key;
    }
  }
}

// The entries the companion registers must fit in a profile value (249
// characters): a long reader name is shortened, never the words behind it,
// which decide what the uninstall takes away.
TEST(Win32Install, ALongReaderNameIsShortenedNotTheWordsBehindIt) {
  // What the setup writes for the companion, seen on its way to WIN.INI.
  struct Keys : ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    // Holds the last non-empty text put under each key, whatever happens to the key in WIN.INI
    // later.
    std::map<std::string, std::string> written;
    bool ProfilePut(const std::string& file, const std::string& section,
                    const char* key, const char* value) override {
      // A null or empty value is passed on but not noted, so clearing a key cannot wipe out the
      // text recorded for it.
      if (key && value && *value) written[key] = value;
      return ForwardingPlatform::ProfilePut(file, section, key, value);
    }
  };
  Machine m(PlatformKind::kWin95, nullptr);
  Keys keys(m.platform);
  RunContext ctx = ContextOn(keys, m.ctx);
  // The name alone would fit, but the path and words before it take 38 characters, and 38 + 230 =
  // 268 is over 249. With the 10 of " onlymouse" behind it, at most 201 characters of the name can
  // stay.
  ctx.readerName = std::string(230, 'R');
  static_cast<void>(Win32Install(ctx));  // no companion: the keys count
  const std::string us = keys.written["KLDREGUS"];
  const std::string usm = keys.written["KLDREGUSM"];
  EXPECT_LE(usm.size(), kMaxProfileValue);
  // Both commands must carry the name at the same length, so the shorter one is also cut to leave
  // room for " onlymouse".
  EXPECT_EQ(usm, us + " onlymouse");
  EXPECT_EQ(us.rfind("C:\\WINDOWS\\setupkld.exe uninstall scn=RRR", 0), 0u)
      << us;
}

TEST(Win32PcscInstall, HandsTheCompanionItsTextsAndTakesThemAwayAfter) {
  Machine m(PlatformKind::kWin95, "companion_ok");
  static_cast<void>(Win32PcscInstall(m.ctx));  // the trace is what counts
  // One command is sent, so the whole trace can be compared. The name has neither space nor
  // underscore and therefore looks the same encoded.
  EXPECT_EQ(
      m.Trace(),
      (std::vector<std::string>{
          "command pcsci", "KLDREGCS=Serial mousedevice attached to QUADRELLO",
          "KLDREGDSP=QUADRELLO - PC/SC driver",
          "KLDREGUSP=C:\\WINDOWS\\setupkld.exe uninstall onlypcsc "
          "scn=QUADRELLO",
          "done pcsci"}));
  for (const char* key : kInputKeys) {
    EXPECT_EQ(m.Key(key), "<absent>") << key;
  }
}

TEST(Win32Uninstall, WritesNoInputKeys) {
  Machine m(PlatformKind::kWin95, "companion_ok");
  // The trace is what counts here.
  static_cast<void>(Win32Uninstall(m.ctx));
  static_cast<void>(Win32MouseUninstall(m.ctx));
  static_cast<void>(Win32PcscUninstall(m.ctx));
  // The three operations share one trace. A key handed to the companion would show up as a
  // "KLDREG...=" line, which has neither of these beginnings.
  for (const auto& line : m.Trace()) {
    EXPECT_TRUE(line.rfind("command ", 0) == 0 || line.rfind("done ", 0) == 0)
        << line;
  }
}

struct NameCase {
  const char* name;
  const char* encoded;
  const char* readBack;  // what "scn=" on the command line gives again
};

TEST(EncodeReaderName, KeepsTheNameOneWordAndComesBackFromTheCommandLine) {
  // Encoding turns a space into "_" and "_" into \xB0, and reading back reverses both. A name that
  // already holds \xB0 does not survive: "deg\xB0" comes back as "deg_".
  const NameCase cases[] = {
      {"QUADRELLO", "QUADRELLO", "QUADRELLO"},
      {"Card Reader 2", "Card_Reader_2", "Card Reader 2"},
      {"A_B",
       "A\xB0"
       "B",
       "A_B"},
      {"A_B C",
       "A\xB0"
       "B_C",
       "A_B C"},
      {"deg\xB0", "deg\xB0", "deg_"},
      {"", "", ""},
  };
  for (const NameCase& c : cases) {
    const CountedString encoded = EncodeReaderName(c.name);
    EXPECT_EQ(encoded.str(), c.encoded) << c.name;
    EXPECT_EQ(encoded.Find(" "), CountedString::npos);
    std::vector<CountedString> words = {"setupkld.exe", "uninstall",
                                        "scn=" + encoded};
    // No row expects "none", so falling back to that default would fail the check. The empty name
    // must come back empty, since its switch is present with nothing behind it.
    EXPECT_EQ(SwitchValueIn(words, "scn", "none").str(), c.readBack) << c.name;
  }
}

}  // namespace
}  // namespace kld
