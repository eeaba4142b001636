// The INI engine on disk: writes that reach the file whole or not at all,
// leave nothing behind, and do not lose each other's edits.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/host/IniEngine.h"

namespace kld::host {
namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kld-ini-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/WIN.INI";
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ino_t Inode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  }
  std::set<std::string> Names() {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
  }

  std::string dir_;
  std::string file_;
};

TEST_F(IniFile, WritesAreReadBackAndLeaveOnlyTheFile) {
  EXPECT_EQ(IniGet(file_, "KLDSCARD", "SCN", "###", 250), "###");
  EXPECT_TRUE(IniPut(file_, "KLDSCARD", "KLDREG32", nullptr));
  EXPECT_TRUE(Names().empty()) << "deleting from no file creates none";

  ASSERT_TRUE(IniPut(file_, "KLDSCARD", "SCN", "Reader 1"));
  ASSERT_TRUE(IniPut(file_, "kldscard", "Version", "06.04.99 02:13"));
  EXPECT_EQ(Read(file_),
            "[KLDSCARD]\r\nSCN=Reader 1\r\nVersion=06.04.99 02:13\r\n");
  EXPECT_EQ(IniGet(file_, "KLDSCARD", "scn", "", 250), "Reader 1");

  ASSERT_TRUE(IniPut(file_, "KLDSCARD", "SCN", nullptr));
  EXPECT_EQ(IniGet(file_, "KLDSCARD", "SCN", "###", 250), "###");
  ASSERT_TRUE(IniPut(file_, "KLDSCARD", nullptr, nullptr));
  EXPECT_EQ(Read(file_), "");
  EXPECT_EQ(Names(), std::set<std::string>{"WIN.INI"});

  EXPECT_FALSE(IniPut(dir_ + "/NO/WIN.INI", "s", "k", "v"));
  std::string fifo = dir_ + "/FIFO.INI";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(IniGet(fifo, "s", "k", "d", 250), "d");
  EXPECT_FALSE(IniPut(fifo, "s", "k", "v"));
  unlink(fifo.c_str());
  EXPECT_FALSE(IniPut(file_, "s", "k", "v\r\n[boot]\r\nshell=evil.exe"));
  EXPECT_EQ(Read(file_), "");
}

TEST_F(IniFile, EveryWriteReplacesTheFileAndNoChangeTouchesNothing) {
  Write(file_, "[s]\nk=v\n");
  chmod(file_.c_str(), 0640);
  ino_t before = Inode(file_);
  ASSERT_TRUE(IniPut(file_, "S", "K", "v"));
  EXPECT_EQ(Inode(file_), before) << "an unchanged value rewrote the file";
  ASSERT_TRUE(IniPut(file_, "s", "missing", nullptr));
  ASSERT_TRUE(IniPut(file_, "missing", nullptr, nullptr));
  EXPECT_EQ(Inode(file_), before);

  ASSERT_TRUE(IniPut(file_, "s", "k", "w"));
  EXPECT_NE(Inode(file_), before) << "not replaced by a rename";
  struct stat st {};
  stat(file_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file's mode is kept";
  EXPECT_EQ(Read(file_), "[s]\nk=w\n");
}

TEST_F(IniFile, FollowsALinkToTheFile) {
  std::string real = dir_ + "/real.ini";
  Write(real, "[s]\r\nk=1\r\n");
  ASSERT_EQ(symlink(real.c_str(), file_.c_str()), 0);
  ASSERT_TRUE(IniPut(file_, "s", "k", "2"));
  struct stat st {};
  ASSERT_EQ(lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Read(real), "[s]\r\nk=2\r\n");
}

TEST_F(IniFile, AFailedWriteLeavesTheOldFile) {
  const std::string old = "[s]\r\nk=1\r\n";
  Write(file_, old);
  // The new file cannot be made beside the old one.
  ASSERT_EQ(mkdir((dir_ + "/.WIN.INI.kld-new").c_str(), 0755), 0);
  EXPECT_FALSE(IniPut(file_, "s", "k", "2"));
  EXPECT_EQ(Read(file_), old);
  rmdir((dir_ + "/.WIN.INI.kld-new").c_str());

  // A new file left behind by a writer that crashed is replaced, not kept.
  Write(dir_ + "/.WIN.INI.kld-new", "[s]\r\nk=ha");
  ASSERT_TRUE(IniPut(file_, "s", "k", "3"));
  EXPECT_EQ(Read(file_), "[s]\r\nk=3\r\n");
  EXPECT_EQ(Names(), std::set<std::string>{"WIN.INI"});

  chmod(file_.c_str(), 0444);
  EXPECT_FALSE(IniPut(file_, "s", "k", "4")) << "a read-only file is written";
  EXPECT_EQ(Read(file_), "[s]\r\nk=3\r\n");
}

// Writers in several processes (the setup and the companion) each add their
// own keys while a reader watches: no edit is lost and no read sees a part
// of the file.
TEST_F(IniFile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  Write(file_, "[KLDSCARD]\r\nSCN=Reader\r\n");
  const int kWriters = 4;
  const int kKeys = 20;
  pid_t pids[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "K" + std::to_string(w) + "_" + std::to_string(k);
        ok = IniPut(file_, "KLDSCARD", key.c_str(), "x") && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  int running = kWriters;
  int torn = 0;
  while (running > 0) {
    if (IniGet(file_, "KLDSCARD", "SCN", "", 250) != "Reader") ++torn;
    int status = 0;
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      --running;
    }
  }
  EXPECT_EQ(torn, 0);
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "K" + std::to_string(w) + "_" + std::to_string(k);
      EXPECT_EQ(IniGet(file_, "KLDSCARD", key, "lost", 250), "x") << key;
    }
  }
  EXPECT_EQ(Names(), std::set<std::string>{"WIN.INI"});
}

}  // namespace
}  // namespace kld::host
