// Bad settings on the host: the programs stop before the run with a message
// that names the setting and what is missing, and make nothing anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/PlatformFactory.h"
#include "tests/platform/HostileMachine.h"

namespace kld {
namespace {

// Sets the variables for one case and puts the old values back.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = getenv(name);
      saved_[name] = old ? std::make_pair(true, std::string(old))
                         : std::make_pair(false, std::string());
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, old] : saved_) {
      if (old.first) {
        setenv(name.c_str(), old.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST(HostSettings, EachBadSettingIsNamedWithWhatIsMissing) {
  enum Layout { kEmpty, kDriveC, kWindows, kDosdevicesWithoutC };
  struct Case {
    const char* name;
    Layout layout;
    const char* prefix;      // below the case's folder; nullptr: not set
    const char* windowsDir;  // nullptr: not set
    const char* error;       // "" = the machine is usable; @ = the folder
  } cases[] = {
      {"WINEPREFIX names no folder", kEmpty, "missing", nullptr,
       "no Windows machine at @/missing: there is no such folder "
       "(WINEPREFIX names it)"},
      {"WINEPREFIX names an empty folder", kEmpty, "", nullptr,
       "no Windows machine at @: it has neither drive_c/ nor dosdevices/"},
      {"no WINEPREFIX and no ~/.wine", kEmpty, nullptr, nullptr,
       "no Windows machine at @/.wine: set WINEPREFIX"},
      {"a prefix without drive_c/WINDOWS", kDriveC, "", nullptr,
       "no Windows directory C:\\WINDOWS in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR naming a missing folder", kWindows, "", "C:\\NOWIN",
       "no Windows directory C:\\NOWIN in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR on a missing drive", kWindows, "", "D:\\WINDOWS",
       "no Windows directory D:\\WINDOWS in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR naming a file", kWindows, "", "C:\\WINDOWS\\WIN.INI",
       "no Windows directory C:\\WINDOWS\\WIN.INI in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR naming a link out of the drive", kWindows, "",
       "C:\\OUT", "no Windows directory C:\\OUT in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR relative", kWindows, "", "WINDOWS",
       "KLD_WINDOWS_DIR must be a full Windows path such as C:\\WINDOWS, not "
       "\"WINDOWS\""},
      {"KLD_WINDOWS_DIR relative to a drive", kWindows, "", "C:WINDOWS",
       "KLD_WINDOWS_DIR must be a full Windows path such as C:\\WINDOWS, not "
       "\"C:WINDOWS\""},
      {"dosdevices/ without drive c:", kDosdevicesWithoutC, "", nullptr,
       "no Windows directory C:\\WINDOWS in @: set KLD_WINDOWS_DIR"},
      {"KLD_WINDOWS_DIR in another letter case", kWindows, "", "c:\\windows\\",
       ""},
      {"the defaults", kWindows, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::OutsideFolder folder;
    const std::string root = folder.Path();
    if (c.layout != kEmpty) folder.MakeDir("drive_c");
    if (c.layout == kWindows) {
      folder.MakeDir("drive_c/WINDOWS");
      folder.Write("drive_c/WINDOWS/WIN.INI", "");
      folder.MakeDir("elsewhere");
      ASSERT_EQ(symlink((root + "/elsewhere").c_str(),
                        (root + "/drive_c/OUT").c_str()),
                0);
    }
    if (c.layout == kDosdevicesWithoutC) {
      folder.MakeDir("drive_c/WINDOWS");
      folder.MakeDir("dosdevices");
      ASSERT_EQ(symlink("/", (root + "/dosdevices/z:").c_str()), 0);
    }
    Environment env;
    std::string prefix =
        c.prefix ? root + (*c.prefix ? "/" : "") + c.prefix : std::string();
    env.Set("WINEPREFIX", c.prefix ? prefix.c_str() : nullptr);
    env.Set("HOME", root.c_str());
    env.Set("KLD_WINDOWS_DIR", c.windowsDir);
    env.Set("KLD_WINDOWS_VERSION", nullptr);
    env.Set("KLD_ANSWERS", nullptr);
    const std::string before = folder.Digest();
    std::string error;
    std::unique_ptr<Platform> platform = MakeSystemPlatform(error);
    std::string expected = c.error;
    for (size_t at = expected.find('@'); at != std::string::npos;
         at = expected.find('@')) {
      expected.replace(at, 1, root);
    }
    EXPECT_EQ(error, expected);
    EXPECT_EQ(platform == nullptr, !expected.empty());
    EXPECT_EQ(folder.Digest(), before) << "a bad setting made something";
  }
}

}  // namespace
}  // namespace kld
