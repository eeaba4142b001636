// The tracing view tells why writes failed, once per file and reason, and
// with the trace setting every failed call; results pass through unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/trace/TracingPlatform.h"
#include "tests/support/StubPlatform.h"

namespace kld {
namespace {

const SystemError kDenied{"Permission denied", false};
const SystemError kMissing{"No such file or directory", true};

TEST(TracingPlatform, FailedWritesAreToldWithTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(Platform&)> call;  // a call the stub fails
    const char* note;                     // "" when none
  } cases[] = {
      {"create",
       [](Platform& p) { static_cast<void>(p.DosCreate("C:\\W\\A.DLL")); },
       "cannot write C:\\W\\A.DLL: Permission denied"},
      {"open for writing",
       [](Platform& p) { static_cast<void>(p.DosOpen("C:\\W\\A.DLL", 2)); },
       "cannot write C:\\W\\A.DLL: Permission denied"},
      {"open for reading is no write",
       [](Platform& p) { static_cast<void>(p.DosOpen("C:\\W\\A.DLL", 0)); },
       ""},
      {"delete",
       [](Platform& p) { static_cast<void>(p.DosDelete("C:\\W\\A.DLL")); },
       "cannot delete C:\\W\\A.DLL: Permission denied"},
      {"rename",
       [](Platform& p) {
         static_cast<void>(p.DosRename("C:\\W\\A.DLL", "C:\\W\\temp.kld"));
       },
       "cannot rename C:\\W\\A.DLL to C:\\W\\temp.kld: Permission denied"},
      {"replace",
       [](Platform& p) {
         static_cast<void>(p.DosReplace("C:\\W\\A.DL$", "C:\\W\\A.DLL"));
       },
       "cannot write C:\\W\\A.DLL: Permission denied"},
      {"profile",
       [](Platform& p) {
         static_cast<void>(p.ProfilePut("C:\\W\\WIN.INI", "S", "k", "v"));
       },
       "cannot write C:\\W\\WIN.INI: Permission denied"},
      {"short write through a handle",
       [](Platform& p) { static_cast<void>(p.DosWrite(7, "xy", 2)); },
       "cannot write handle 7: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StubPlatform stub;
    stub.profilePutWorks = false;
    stub.entries["C:\\W\\A.DLL"] = FoundEntry{"A.DLL", DosAttr::kArchive};
    trace::TracingPlatform view(stub, false);
    stub.lastError = kDenied;
    c.call(view);
    std::vector<std::string> expected;
    if (*c.note) expected.push_back(c.note);
    EXPECT_EQ(stub.notices, expected);
  }
}

TEST(TracingPlatform, OnlyAReasonAUserCanActOnIsToldAndOnce) {
  test::StubPlatform stub;
  trace::TracingPlatform view(stub, false);
  // Not there: the run asks as often as it fails on it.
  stub.lastError = kMissing;
  EXPECT_FALSE(view.DosDelete("C:\\W\\setupkld.log"));
  // Nor is a file that is not there refused, whatever error a probe on the
  // way left behind.
  stub.lastError = {"Resource temporarily unavailable", false};
  EXPECT_FALSE(view.DosDelete("C:\\W\\TEMP\\IF.DL$"));
  stub.lastError = {"Resource temporarily unavailable", false};
  EXPECT_FALSE(view.DosRename("C:\\W\\TEMP\\IF.DL$", "C:\\W\\IF.DLL"));
  // A rule of the setup's own (in use, read-only attribute): no system
  // error, and the log says it.
  EXPECT_FALSE(view.DosRename("C:\\W\\A.DLL", "C:\\W\\temp.kld"));
  EXPECT_TRUE(stub.notices.empty());
  // The same file and reason again and again: one line.
  for (int i = 0; i < 3; ++i) {
    stub.lastError = kDenied;
    EXPECT_LT(view.DosCreate("C:\\W\\setupkld.log"), 0);
  }
  EXPECT_EQ(stub.notices, std::vector<std::string>{
                              "cannot write C:\\W\\setupkld.log: Permission "
                              "denied"});
}

TEST(TracingPlatform, AnErrorLeftByACallThatDidNotFailIsForgotten) {
  test::StubPlatform stub;
  trace::TracingPlatform view(stub, false);
  stub.lastError = kDenied;  // left behind by a search that found nothing
  FoundEntry found;
  EXPECT_FALSE(view.DosFindFirst("C:\\W\\*.DLL", 0, found));
  EXPECT_FALSE(view.DosRename("C:\\W\\A.DLL", "C:\\W\\B.DLL"));
  EXPECT_TRUE(stub.notices.empty());
}

TEST(TracingPlatform, TheTraceSettingTellsEveryFailedCallButNoAnswers) {
  test::StubPlatform stub;
  trace::TracingPlatform view(stub, true);
  stub.lastError = kMissing;
  EXPECT_EQ(view.DosOpen("C:\\W\\X.DLL", DosMode::kDenyNone),
            -DosError::kFileNotFound);
  EXPECT_EQ(view.DosRead(3, nullptr, 16), -1);
  // No match, no attributes, no version resource: answers, not failures.
  FoundEntry found;
  EXPECT_FALSE(view.DosFindFirst("C:\\W\\*.DLL", 0, found));
  EXPECT_EQ(view.DosAttributes("C:\\W\\X.DLL"), -1);
  EXPECT_EQ(view.VerInfoSize("C:\\W\\X.DLL"), 0u);
  EXPECT_EQ(stub.notices,
            (std::vector<std::string>{
                "trace: DosOpen \"C:\\W\\X.DLL\" mode 0x40 -> -2: No such file "
                "or directory",
                "trace: DosRead \"handle 3\" 16 -> -1"}));
}

TEST(TracingPlatform, TracesEveryFailureWhenTheSettingAsks) {
  for (const char* setting : {"1", "0", "yes", ""}) {
    SCOPED_TRACE(setting);
    test::StubPlatform inner;
    inner.settings["KLD_TRACE"] = setting;
    trace::TracingPlatform view(inner, trace::TracingPlatform::Asked(inner));
    EXPECT_LT(view.DosOpen("C:\\W\\X.DLL", 0), 0);
    EXPECT_EQ(inner.notices.size(), std::string(setting) == "1" ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kld
