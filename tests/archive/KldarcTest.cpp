// kldarc, run as the program it is: its exit codes, and a build that equals
// a builder run of the same image and data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install/FileTable.h"
#include "setup/Builder.h"
#include "tests/archive/ArchiveTestKit.h"

using namespace kld::install;
using namespace kld::setup;

namespace kld {
namespace {

namespace fs = std::filesystem;
using test::TempMachine;

struct Outcome {
  int exit;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void Spit(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class Kldarc : public ::testing::Test {
 protected:
  // Host paths below the machine's folder serve as a plain work folder.
  std::string Dir() { return machine_.Prefix() + "/work"; }

  Outcome Call(const std::string& arguments) {
    std::string out = Dir() + "/stdout", err = Dir() + "/stderr";
    fs::create_directories(Dir());
    std::string command = std::string(KLD_BINARY_DIR) + "/kldarc " + arguments +
                          " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out),
            Slurp(err)};
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row <= kInstallFileTableHigh; ++row) {
      names.push_back(kInstallFileTable[row].name);
    }
    return names;
  }
  std::string Payload(const std::string& name) {
    return "contents of " + name + std::string(name.size() * 37, name[0]);
  }

  TempMachine machine_;
  const std::string image_ = "MZ plain program image " + std::string(900, 'q');
};

TEST_F(Kldarc, BuildEqualsABuilderRunAndReadsBack) {
  // The data folder with names in lower case, as a Linux checkout has them.
  Spit(Dir() + "/Inst7316.exe", image_);
  for (const std::string& name : Names()) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    Spit(Dir() + "/data/" + lower, Payload(name));
  }
  Outcome build = Call("build --image " + Dir() + "/Inst7316.exe --data " +
                       Dir() + "/data -o " + Dir() + "/setupkld.exe");
  ASSERT_EQ(0, build.exit) << build.err;
  std::string built = Slurp(Dir() + "/setupkld.exe");

  // The builder itself, on a machine with the same image and data.
  machine_.WriteFile("C:\\SETUP\\Inst7316.exe", image_);
  for (const std::string& name : Names()) {
    machine_.WriteFile("C:\\SETUP\\data\\" + name, Payload(name));
  }
  machine_.WriteFile("C:\\SETUP\\PKGINFO.EXE", "p");
  machine_.WriteFile("C:\\SETUP\\Setupkld.txt", "t");
  RunBuilder(machine_.Context());
  EXPECT_TRUE(built == machine_.ReadFile("C:\\SETUP\\setupkld.exe"))
      << "kldarc and the builder differ";

  struct stat st;
  ASSERT_EQ(0, stat((Dir() + "/setupkld.exe").c_str(), &st));
  std::tm stamp = {};
  localtime_r(&st.st_mtime, &stamp);
  EXPECT_EQ(99, stamp.tm_year);
  EXPECT_EQ(3, stamp.tm_mon);
  EXPECT_EQ(6, stamp.tm_mday);
  EXPECT_EQ(2, stamp.tm_hour);
  EXPECT_EQ(13, stamp.tm_min);

  Outcome verify = Call("verify " + Dir() + "/setupkld.exe");
  EXPECT_EQ(0, verify.exit) << verify.err;

  Outcome list = Call("list " + Dir() + "/setupkld.exe");
  EXPECT_EQ(0, list.exit) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("27 entries"));
  EXPECT_NE(std::string::npos, list.out.find("(agrees)"));
  for (const std::string& name : Names()) {
    EXPECT_NE(std::string::npos, list.out.find("  " + name + " ")) << name;
  }

  Outcome extract =
      Call("extract -d " + Dir() + "/out " + Dir() + "/setupkld.exe");
  EXPECT_EQ(0, extract.exit) << extract.err;
  for (const std::string& name : Names()) {
    EXPECT_EQ(Payload(name), Slurp(Dir() + "/out/" + name)) << name;
  }

  // An image that already carries an archive would hide the new one.
  Outcome again = Call("build --image " + Dir() + "/setupkld.exe --data " +
                       Dir() + "/data -o " + Dir() + "/twice.exe");
  EXPECT_EQ(1, again.exit);
  EXPECT_NE(std::string::npos, again.err.find("already carries an archive"));
  EXPECT_FALSE(fs::exists(Dir() + "/twice.exe"));

  // The output is written beside and renamed: a link standing at -o is
  // replaced, its target never written.
  Spit(Dir() + "/victim", "precious");
  fs::create_symlink(Dir() + "/victim", Dir() + "/linked.exe");
  Outcome linked = Call("build --image " + Dir() + "/Inst7316.exe --data " +
                        Dir() + "/data -o " + Dir() + "/linked.exe");
  EXPECT_EQ(0, linked.exit) << linked.err;
  EXPECT_EQ("precious", Slurp(Dir() + "/victim"));
  EXPECT_FALSE(fs::is_symlink(Dir() + "/linked.exe"));
  EXPECT_TRUE(built == Slurp(Dir() + "/linked.exe"));
}

TEST_F(Kldarc, DamagedFilesFail) {
  const std::string good = test::SetupFileOf(
      image_, test::Entry("IF.DLL", "one") + test::Entry("XDEV.DLL", "two") +
                  EndTagRecord());
  std::string flipped = good;
  flipped[10] ^= 0x20;
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      {"one byte changed", flipped, "AppCheck ID does not match"},
      {"LF-only line end", good.substr(0, good.size() - 2) + "\n",
       "AppCheck ID does not match"},
      {"no marker", test::WithIdLine(image_), "no expand marker"},
      {"no end tag", test::SetupFileOf(image_, test::Entry("IF.DLL", "one")),
       "end tag"},
      {"length past the end",
       test::SetupFileOf(image_, test::RawEntry("IF.DLL", "x", 5000)),
       "does not fit"},
      {"unknown record",
       test::SetupFileOf(image_, CountedRecord("xxx") + EndTagRecord()),
       "unknown record"},
  };
  for (const Case& c : cases) {
    Spit(Dir() + "/bad.exe", c.file);
    for (const char* command : {"verify", "list"}) {
      Outcome run = Call(std::string(command) + " " + Dir() + "/bad.exe");
      EXPECT_EQ(1, run.exit) << c.what << " / " << command;
      EXPECT_NE(std::string::npos, run.err.find(c.message))
          << c.what << " / " << command << ": " << run.err;
    }
  }
  Outcome missing = Call("verify " + Dir() + "/none.exe");
  EXPECT_EQ(1, missing.exit);
  EXPECT_NE(std::string::npos, missing.err.find("cannot read"));
}

TEST_F(Kldarc, ExtractRefusesNamesThatLeaveTheFolder) {
  Spit(Dir() + "/evil.exe",
       test::SetupFileOf(image_, test::Entry("../escaped.dll", "x") +
                                     test::Entry("..\\ESCAPED.DLL", "x") +
                                     test::Entry("IF.DLL", "fine") +
                                     EndTagRecord()));
  // Refused as a whole without --force; with it the sound entry comes out
  // and the others are never written.
  Outcome refused = Call("extract -d " + Dir() + "/out " + Dir() + "/evil.exe");
  EXPECT_EQ(1, refused.exit);
  EXPECT_NE(std::string::npos, refused.err.find("nothing extracted"));
  EXPECT_FALSE(fs::exists(Dir() + "/out/IF.DLL"));
  Outcome run =
      Call("extract --force -d " + Dir() + "/out " + Dir() + "/evil.exe");
  EXPECT_EQ(1, run.exit);
  EXPECT_NE(std::string::npos,
            run.err.find("entry \"../escaped.dll\": not a plain file name"));
  EXPECT_NE(std::string::npos,
            run.err.find("entry \"..\\\\ESCAPED.DLL\": not a plain"));
  EXPECT_FALSE(fs::exists(Dir() + "/escaped.dll"));
  EXPECT_EQ(std::vector<std::string>{"IF.DLL"}, [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir() + "/out")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }());
}

TEST_F(Kldarc, ArgumentsAndHelp) {
  struct Case {
    std::string arguments;
    int exit;
  };
  const Case cases[] = {
      {"", 2},
      {"--help", 0},
      {"frobnicate x", 2},
      {"verify", 2},
      {"list a b", 2},
      {"extract", 2},
      {"build --image x --data y", 2},
      {"build --image x --data y -o", 2},
      {"build --bogus 1", 2},
      {"build --image /nonexistent --data /nonexistent -o /tmp/x", 1},
  };
  for (const Case& c : cases) {
    Outcome run = Call(c.arguments);
    EXPECT_EQ(c.exit, run.exit) << c.arguments;
    if (c.exit == 2) {
      EXPECT_NE(std::string::npos, run.err.find("usage:")) << c.arguments;
    }
  }
  EXPECT_NE(std::string::npos, Call("--help").out.find("build --image"));
}

}  // namespace
}  // namespace kld
