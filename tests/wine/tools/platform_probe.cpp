// Checks the Windows backend against its contracts on a real system:
// platform_probe WORKDIR. WORKDIR is a Windows path of an empty directory
// on drive C:. One "PASS: " or "FAIL: " line per check, the facts of the
// system as "FACT: " lines; exit code 1 when a check failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformFactory.h"
#include "platform/win32/Win32Calls.h"
#include "szdd/Szdd.h"

namespace {

int failures = 0;

// Whether the system (or the personality the probe runs under) has the
// tool-help functions that see other tasks.
bool HasToolHelp() {
  return kld::win32::os::Has(kld::win32::Call::CreateToolhelp32Snapshot);
}

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

struct Probe {
  kld::Platform& p;
  std::string dir;  // with a trailing backslash

  std::string Path(const char* name) const { return dir + name; }

  void Write(const std::string& path, const std::string& data) {
    kld::FileHandle h = p.DosCreate(path);
    // The probes that read the file back judge the write.
    static_cast<void>(
        p.DosWrite(h, data.data(), static_cast<int32_t>(data.size())));
    p.DosClose(h);
  }

  std::string Read(const std::string& path) {
    kld::FileHandle h = p.DosOpen(path, kld::DosMode::kReadOnly);
    if (h < 0) return "<missing>";
    std::string data;
    char buffer[4096];
    int32_t n;
    while ((n = p.DosRead(h, buffer, sizeof buffer)) > 0)
      data.append(buffer, n);
    p.DosClose(h);
    return data;
  }
};

void SharingModes(Probe& t) {
  struct Case {
    int first, second;
    int32_t secondResult;  // 0 = opens, else minus the error
  } cases[] = {
      {0, 0, 0},    {0, 65, 0},   {64, 65, 0},   {64, 0, 0},
      {16, 0, -32}, {0, 16, -32}, {64, 16, -32}, {32, 65, -32},
      {32, 0, 0},   {48, 0, -32}, {65, 32, -32}, {16, 64, -32},
  };
  std::string path = t.Path("share.dat");
  t.Write(path, "data");
  for (const Case& c : cases) {
    kld::FileHandle a = t.p.DosOpen(path, c.first);
    kld::FileHandle b = t.p.DosOpen(path, c.second);
    int32_t got = b >= 0 ? 0 : b;
    Check(a >= 0 && got == c.secondResult,
          "open mode " + std::to_string(c.first) + " then " +
              std::to_string(c.second) + " gives " + std::to_string(got));
    if (b >= 0) t.p.DosClose(b);
    if (a >= 0) t.p.DosClose(a);
  }
}

void OpenErrors(Probe& t) {
  std::string readOnly = t.Path("ro.dat");
  t.Write(readOnly, "x");
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryA(t.Path("sub").c_str(), nullptr);
  // Wine run by root writes into read-only files: those cases say nothing.
  HANDLE raw = CreateFileA(readOnly.c_str(), GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool enforced = raw == INVALID_HANDLE_VALUE;
  if (!enforced) CloseHandle(raw);
  struct Case {
    const char* what;
    kld::FileHandle got;
    kld::FileHandle expected;
  } cases[] = {
      {"open missing file", t.p.DosOpen(t.Path("none.dat"), 0), -2},
      {"open in missing dir", t.p.DosOpen(t.Path("nodir\\a.dat"), 0), -3},
      {"open a directory", t.p.DosOpen(t.Path("sub"), 0), -5},
      {"open read-only for writing", t.p.DosOpen(readOnly, 65), -5},
      {"create over read-only", t.p.DosCreate(readOnly), -5},
      {"create in missing dir", t.p.DosCreate(t.Path("nodir\\a.dat")), -3},
  };
  for (const Case& c : cases) {
    if (!enforced && std::strstr(c.what, "read-only") != nullptr) {
      std::printf("SKIP: %s (the system writes into read-only files)\n",
                  c.what);
    } else {
      Check(c.got == c.expected,
            std::string(c.what) + " gives " + std::to_string(c.got));
    }
    if (c.got >= 0) t.p.DosClose(c.got);
  }
  kld::FileHandle h = t.p.DosOpen(readOnly, 0);
  Check(h >= 0, "read-only file opens for reading");
  t.p.DosClose(h);
  if (enforced)
    Check(!t.p.DosDelete(readOnly), "read-only file is not deleted");
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void HandleServices(Probe& t) {
  std::string path = t.Path("rw.dat");
  kld::FileHandle h = t.p.DosCreate(path);
  Check(h >= 0, "create gives a handle");
  Check(t.p.DosWrite(h, "0123456789", 10) == 10, "write 10 bytes");
  Check(t.p.DosSeek(h, 0, kld::SeekFrom::kEnd) == 10, "seek to the end");
  Check(t.p.DosSeek(h, -1, kld::SeekFrom::kStart) == -1,
        "seek before the start fails");
  Check(t.p.DosSeek(h, 4, kld::SeekFrom::kStart) == 4, "seek from start");
  char buffer[16];
  Check(
      t.p.DosRead(h, buffer, 16) == 6 && std::memcmp(buffer, "456789", 6) == 0,
      "short read at the end");
  Check(t.p.DosRead(h, buffer, 16) == 0, "read at the end gives 0");
  Check(t.p.DosClose(h), "close");
  Check(!t.p.DosClose(h), "second close fails");
  Check(t.p.DosRead(h, buffer, 1) == -1, "read on a closed handle fails");
  h = t.p.DosCreate(path);
  Check(t.p.DosSeek(h, 0, kld::SeekFrom::kEnd) == 0, "create truncates");
  t.p.DosClose(h);
  h = t.p.DosOpen(path, 0);
  Check(t.p.DosWrite(h, "x", 1) == -1, "write on a read-only handle fails");
  Check(!t.p.DosDelete(path), "an open file is not deleted");
  t.p.DosClose(h);
  Check(t.p.DosDelete(path), "a closed file is deleted");
  Check(!t.p.DosDelete(path), "a missing file is not deleted");
}

void RenameAndReplace(Probe& t) {
  std::string a = t.Path("a.txt"), b = t.Path("b.txt");
  t.Write(a, "A");
  t.Write(b, "B");
  Check(!t.p.DosRename(a, b) && t.Read(a) == "A" && t.Read(b) == "B",
        "rename onto an existing file fails, both stay");
  Check(!t.p.DosRename(a, "Z:\\tmp\\kld-probe-a.txt") && t.Read(a) == "A",
        "rename to another drive fails");
  CreateDirectoryA(t.Path("moved").c_str(), nullptr);
  Check(t.p.DosRename(a, t.Path("moved\\a2.txt")) &&
            t.Read(t.Path("moved\\a2.txt")) == "A",
        "rename moves between directories");
  Check(t.p.DosReplace(t.Path("moved\\a2.txt"), b) && t.Read(b) == "A" &&
            t.Read(t.Path("moved\\a2.txt")) == "<missing>",
        "replace overwrites the target");
  Check(!t.p.DosReplace(t.Path("none.txt"), b) && t.Read(b) == "A",
        "replace from a missing file fails");
  kld::FileHandle h = t.p.DosOpen(b, 0);
  t.Write(a, "C");
  Check(!t.p.DosReplace(a, b) && t.Read(b) == "A",
        "replace of an open target fails");
  t.p.DosClose(h);
}

// A folder named in another case than the disk's is the same folder for
// every service, and stays so when it is renamed and another of its name
// made meanwhile (the backend hands the system its folders as the disk
// spells them, a spelling it learned earlier being only a hint).
void FolderCase(Probe& t) {
  CreateDirectoryA(t.Path("lower").c_str(), nullptr);
  const std::string inUpper = t.Path("LOWER\\");
  t.Write(inUpper + "One.txt", "1");
  Check(t.Read(t.Path("lower\\one.txt")) == "1" &&
            t.p.DosAttributes(inUpper + "ONE.TXT") >= 0,
        "a folder named in upper case is the disk's lower-case one");
  Check(t.p.DosRename(inUpper + "One.txt", inUpper + "Two.txt") &&
            t.Read(t.Path("lower\\Two.txt")) == "1",
        "a rename in it lands in it");
  MoveFileA(t.Path("lower").c_str(), t.Path("lower.old").c_str());
  CreateDirectoryA(t.Path("LOWER").c_str(), nullptr);
  t.Write(inUpper + "Three.txt", "3");
  Check(t.Read(t.Path("LOWER\\Three.txt")) == "3" &&
            t.Read(t.Path("lower.old\\Three.txt")) == "<missing>",
        "the folder made anew under the name is the one reached");
  std::vector<std::string> names;
  Check(t.p.DosListFolder(t.Path("lower"), names) && names.size() >= 1 &&
            names[0] == "Three.txt",
        "its listing is the new folder's");
}

void FindFirst(Probe& t) {
  std::string hidden = t.Path("hidden.txt"), plain = t.Path("plain.txt");
  t.Write(hidden, "h");
  t.Write(plain, "p");
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
  std::string system = t.Path("system.txt");
  t.Write(system, "s");
  SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_SYSTEM);
  std::string readOnly = t.Path("ro2.dat");
  t.Write(readOnly, "r");
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  kld::FoundEntry e;
  struct Case {
    std::string pattern;
    uint8_t mask;
    bool found;
  } cases[] = {
      {hidden, 0, false},
      {hidden, 0x02, true},
      {system, 0, false},
      {system, 0x04, true},
      {system, 0x02, false},
      {t.Path("sub"), 0, false},
      {t.Path("sub"), 0x10, true},
      {readOnly, 0, true},
      {plain, 0, true},
      {t.Path("none.*"), 0x37, false},
  };
  for (const Case& c : cases) {
    Check(t.p.DosFindFirst(c.pattern, c.mask, e) == c.found,
          "find " + c.pattern + " mask " + std::to_string(c.mask) +
              (c.found ? " finds" : " finds nothing"));
  }
  Check(t.p.DosFindFirst(t.Path("sub"), 0x10, e) && e.attributes == 0x10 &&
            e.name == "sub",
        "a directory reports its attribute and own name");
  Check(
      t.p.DosFindFirst(readOnly, 0, e) && (e.attributes & 0x01) && e.size == 1,
      "a read-only file reports its attribute and size");
  Check(t.p.DosFindFirst(t.Path("PLAIN.*"), 0, e) && e.name == "plain.txt",
        "wildcards match without regard to case");
  // The attributes answer what find-first reports with every bit of the
  // mask, one call instead of a search.
  t.Write(t.Path(".dotted"), "d");
  for (const std::string& path :
       {hidden, system, readOnly, plain, t.Path("PLAIN.TXT"), t.Path("sub"),
        t.Path(".dotted"), t.Path("none.txt"), t.Path("nodir\\none.txt")}) {
    const int32_t expected =
        t.p.DosFindFirst(path, 0x1E, e) ? e.attributes : -1;
    const int32_t got = t.p.DosAttributes(path);
    Check(got == expected, "attributes of " + path + " are " +
                               std::to_string(got) + " as find-first says (" +
                               std::to_string(expected) + ")");
  }
  // A listing names every entry, hidden and system ones and folders too,
  // and the short name of a long one.
  std::string longName = t.Path("a long file name.txt");
  t.Write(longName, "l");
  char shortPath[MAX_PATH] = "";
  GetShortPathNameA(longName.c_str(), shortPath, MAX_PATH);
  std::string shortName = shortPath;
  shortName = shortName.substr(shortName.find_last_of('\\') + 1);
  std::vector<std::string> names;
  bool listed = t.p.DosListFolder(t.dir, names);
  auto holds = [&names](const std::string& name) {
    for (const std::string& n : names)
      if (n == name) return true;
    return false;
  };
  bool all = listed;
  for (const char* name : {"hidden.txt", "system.txt", "plain.txt", "sub",
                           ".dotted", "a long file name.txt"})
    all = all && holds(name);
  Check(all && !holds(".") && !holds(".."),
        "a listing holds every entry but . and ..");
  Check(!shortName.empty() && holds(shortName),
        "a listing holds the short name " + shortName);
  std::vector<std::string> none = {"x"};
  Check(t.p.DosListFolder(t.Path("nodir"), none) && none.empty(),
        "a missing folder lists nothing");
  none = {"x"};
  Check(t.p.DosListFolder(plain, none) && none.empty(), "a file lists nothing");
  t.p.DosDelete(longName);
  t.p.DosDelete(t.Path(".dotted"));
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesA(system.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A listing of a folder that has long been as it is may be kept; every
// change another program makes there shows in the next listing all the same.
void ListingAfterChanges(Probe& t) {
  const std::string folder = t.Path("kept");
  CreateDirectoryA(folder.c_str(), nullptr);
  auto make = [](const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  // The folder's time an hour back: it looks settled to the lister.
  auto age = [&folder] {
    HANDLE h = CreateFileA(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 36000000000ull;
    FILETIME back{t.LowPart, t.HighPart};
    const bool set = SetFileTime(h, nullptr, nullptr, &back) != 0;
    CloseHandle(h);
    return set;
  };
  auto listed = [&](const char* name) {
    std::vector<std::string> names;
    if (!t.p.DosListFolder(folder, names)) return false;
    for (const std::string& n : names)
      if (n == name) return true;
    return false;
  };
  make(folder + "\\first.txt");
  const struct {
    const char* what;
    std::function<void()> change;
    const char* gone;   // must no longer be listed ("" for none)
    const char* there;  // must be listed
  } cases[] = {
      {"a file made", [&] { make(folder + "\\made.txt"); }, "", "made.txt"},
      {"a file removed", [&] { DeleteFileA((folder + "\\first.txt").c_str()); },
       "first.txt", "made.txt"},
      {"a file renamed",
       [&] {
         MoveFileA((folder + "\\made.txt").c_str(),
                   (folder + "\\moved.txt").c_str());
       },
       "made.txt", "moved.txt"},
      {"a folder made",
       [&] { CreateDirectoryA((folder + "\\sub").c_str(), nullptr); }, "",
       "sub"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    const bool kept = age() && t.p.DosListFolder(folder, names);
    c.change();
    Check(kept && listed(c.there) && (*c.gone == '\0' || !listed(c.gone)),
          "a listing kept shows " + std::string(c.what) + " since");
  }
}

void Stamps(Probe& t) {
  std::string path = t.Path("stamp.dat");
  t.Write(path, "s");
  // 6 April 1999 02:13:00 and 31 July 2020 23:59:58, local time.
  for (uint32_t stamp : {0x268611A0u, 0x50FFBF7Du}) {
    kld::FileHandle h = t.p.DosOpen(path, 65);
    bool set = t.p.DosSetStamp(h, stamp);
    t.p.DosClose(h);
    kld::FoundEntry e;
    Check(set && t.p.DosFindFirst(path, 0, e) && e.stamp == stamp,
          "stamp " + std::to_string(stamp) + " reads back as set");
  }
  // The harness reads the file's time outside Windows: it must be the last
  // stamp set, in the local time of that date.
  Check(!t.p.DosSetStamp(999, 0x268611A0u), "stamp on a bad handle fails");
  kld::CalendarDate today = t.p.DosGetDate();
  SYSTEMTIME now;
  GetLocalTime(&now);
  Check(today.year == now.wYear && today.month == now.wMonth &&
            today.day == now.wDay,
        "today's date is local");
}

void Profiles(Probe& t) {
  std::string ini = t.Path("test.ini");
  Check(t.p.ProfilePut(ini, "Sec", "Key", "Value") &&
            t.p.ProfileGet(ini, "SEC", "key", "def", 256) == "Value",
        "put then get, any letter case");
  Check(t.p.ProfileGet(ini, "Sec", "Key", "", 4) == "Val",
        "the buffer size cuts the value");
  Check(t.p.ProfileGet(ini, "Sec", "Other", "def", 256) == "def",
        "a missing key gives the default");
  static_cast<void>(t.p.ProfilePut(ini, "Sec", "Two", "2"));  // read below
  Check(t.p.ProfilePut(ini, "Sec", "Key", nullptr) &&
            t.p.ProfileGet(ini, "Sec", "Key", "gone", 256) == "gone" &&
            t.p.ProfileGet(ini, "Sec", "Two", "", 256) == "2",
        "a null value deletes the key only");
  Check(t.p.ProfilePut(ini, "Sec", nullptr, nullptr) &&
            t.p.ProfileGet(ini, "Sec", "Two", "gone", 256) == "gone",
        "a null key erases the section");
  static_cast<void>(
      t.p.ProfilePut(ini, "Sec", "Key", "on disk"));  // read below
  Check(t.Read(ini).find("on disk") != std::string::npos,
        "a write has reached the file when it returns");
  // A file in UTF-16 is read as holding nothing, whatever the system makes
  // of it, and is not written.
  const std::string wide = t.Path("wide.ini");
  const std::string text = "[Sec]\r\nKey=Value\r\nSame=def\r\n";
  std::string bytes = "\xFF\xFE";
  for (char c : text) bytes += std::string{c, '\0'};
  t.Write(wide, bytes);
  const struct {
    const char* key;
    const char* fallback;
  } wideCases[] = {
      {"Key", "def"}, {"Same", "def"}, {"Other", "def"}, {"Key", ""}};
  for (const auto& c : wideCases) {
    Check(t.p.ProfileGet(wide, "Sec", c.key, c.fallback, 256) == c.fallback,
          std::string("a UTF-16 file gives the default for ") + c.key +
              " (default \"" + c.fallback + "\")");
  }
  Check(!t.p.ProfilePut(wide, "Sec", "Key", "new") && t.Read(wide) == bytes,
        "a UTF-16 file is not written");
}

void CodePages(Probe& t) {
  // A-umlaut: 0xC4 in Windows-1252, 0x8E in the DOS code pages 437 and 850.
  Check(t.p.CpAnsiToOem("\xC4x") == "\x8Ex", "ANSI to OEM");
  Check(t.p.CpOemToAnsi("\x8Ex") == "\xC4x", "OEM to ANSI");
  Check(t.p.CpAnsiUpper("\xE4"
                        "bc1") ==
            "\xC4"
            "BC1",
        "ANSI upper-casing");
  Check(t.p.CpAnsiUpper(std::string("a\0b", 3)) == std::string("A\0B", 3),
        "upper-casing keeps the length");
  std::string path = t.Path("\x8E.txt");  // OEM name
  t.Write(path, "oem");
  Check(GetFileAttributesA((t.dir + "\xC4.txt").c_str()) !=
            INVALID_FILE_ATTRIBUTES,
        "file paths arrive in OEM");
}

void Lz(Probe& t) {
  std::string plain;
  for (int i = 0; i < 5000; ++i)
    plain += "line " + std::to_string(i % 97) + "\n";
  std::vector<uint8_t> packed = kld::szdd::Compress(
      reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  struct Case {
    const char* what;
    std::string input;
    bool initOk;
    std::string expected;  // "" = the copy fails
  } cases[] = {
      {"SZDD data expands", std::string(packed.begin(), packed.end()), true,
       plain},
      {"other data is copied", "not compressed at all", true,
       "not compressed at all"},
  };
  for (const Case& c : cases) {
    std::string in = t.Path("lz.in"), out = t.Path("lz.out");
    t.Write(in, c.input);
    kld::FileHandle source = t.p.DosOpen(in, 0);
    kld::FileHandle target = t.p.DosCreate(out);
    int32_t lz = t.p.LzInit(source);
    int32_t copied = lz >= 0 ? t.p.LzCopy(lz, target) : -1;
    t.p.LzClose(lz);
    t.p.LzClose(target);
    Check(lz >= 0 && copied == static_cast<int32_t>(c.expected.size()) &&
              t.Read(out) == c.expected,
          c.what);
    Check(t.p.DosDelete(in) && t.p.DosDelete(out),
          std::string(c.what) + ": LZ close released both files");
  }
  // The library decodes all the data holds and reports that as a success;
  // the backend holds it to the length the header declares.
  const std::string whole(packed.begin(), packed.end());
  auto declaring = [&](uint32_t length) {
    std::string s = whole;
    for (int i = 0; i < 4; ++i)
      s[10 + i] = static_cast<char>(length >> (8 * i));
    return s;
  };
  const uint32_t n = static_cast<uint32_t>(plain.size());
  const struct {
    const char* what;
    std::string input;
  } damaged[] = {
      {"SZDD data cut to a third", whole.substr(0, whole.size() / 3)},
      {"a declared length one byte more than the data", declaring(n + 1)},
      {"a declared length one byte less than the data", declaring(n - 1)},
      {"data behind the last item", whole + std::string("\xFFmore", 5)},
  };
  for (const auto& c : damaged) {
    std::string in = t.Path("lz.in"), out = t.Path("lz.out");
    t.Write(in, c.input);
    kld::FileHandle source = t.p.DosOpen(in, 0);
    kld::FileHandle target = t.p.DosCreate(out);
    int32_t lz = t.p.LzInit(source);
    int32_t copied = lz >= 0 ? t.p.LzCopy(lz, target) : -1;
    Check(lz >= 0 && copied < 0, std::string(c.what) + ": the copy fails");
    t.p.LzClose(lz);
    t.p.LzClose(target);
    Check(t.p.DosDelete(in) && t.p.DosDelete(out),
          std::string(c.what) + ": LZ close released both files");
  }

  std::string bad = whole;
  bad[8] = 'Q';  // an unknown method
  std::string in = t.Path("lz.bad");
  t.Write(in, bad);
  kld::FileHandle source = t.p.DosOpen(in, 0);
  kld::FileHandle target = t.p.DosCreate(t.Path("lz.out"));
  int32_t lz = t.p.LzInit(source);
  int32_t copied = lz >= 0 ? t.p.LzCopy(lz, target) : -1;
  Check(lz < 0 || copied < 0, "a damaged SZDD header fails");
  if (lz >= 0) {
    t.p.LzClose(lz);
  } else {
    t.p.DosClose(source);
  }
  t.p.DosClose(target);
}

void Facts(Probe& t, const char* firstArgument) {
  std::printf("FACT: version %u.%u\n", t.p.SysVersion() & 0xFF,
              t.p.SysVersion() >> 8);
  std::printf("FACT: windows %s\n", t.p.SysWindowsDirectory().c_str());
  std::printf("FACT: restart-queue %d\n",
              t.p.DosQueueReplaceAtRestart(t.Path("new.dll"), t.Path("old.dll"))
                  ? 1
                  : 0);
  std::string windows = t.p.SysWindowsDirectory();
  Check(!windows.empty() && windows.back() != '\\',
        "the Windows directory has no trailing backslash");
  std::string module = t.p.SysModulePath();
  Check(module.size() > 20 && _stricmp(module.c_str() + module.size() - 18,
                                       "platform_probe.exe") == 0,
        "the module path names this program: " + module);
  std::string tail = t.p.SysCommandTail();
  Check(tail.rfind(firstArgument, 0) == 0,
        "the command tail starts after the program name: " + tail);
  uint32_t started = t.p.ProgramStart("no_such_program_kld.exe word", 5);
  Check(started <= 31,
        "a missing program does not start: " + std::to_string(started));
  bool self = false;
  for (const kld::TaskEntry& task : t.p.TaskList()) {
    if (task.moduleName == "PLATFORM_PROBE" &&
        task.task == GetCurrentProcessId()) {
      self = true;
    }
  }
  if (HasToolHelp()) {
    Check(self, "the task list holds this program as PLATFORM_PROBE");
  } else {
    Check(t.p.TaskList().empty(), "without tool-help no task is seen");
  }
}

// A copy of this program in a folder with a blank, started by a quoted
// name: its command tail is everything after the closing quote.
void QuotedStart(Probe& t) {
  std::string folder = t.Path("with blank");
  CreateDirectoryA(folder.c_str(), nullptr);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string copy = folder + "\\platform_probe.exe";
  CopyFileA(self, copy.c_str(), FALSE);
  std::string out = t.Path("tail.txt");
  std::string tail = "--tail " + out + "  two\tWords";
  uint32_t started = t.p.ProgramStart("\"" + copy + "\" " + tail, 5);
  Check(started > 31, "a program starts: " + std::to_string(started));
  std::string got = "<none>";
  for (int i = 0; i < 100 && got == "<none>"; ++i) {
    Sleep(100);
    if (GetFileAttributesA((out + ".done").c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      got = t.Read(out);
    }
  }
  Check(got == tail, "the command tail after a quoted name: [" + got + "]");

  // Unquoted, the name ends at the first blank: a program planted as
  // "with.exe" runs, with the rest of the path as its first word. The host
  // starts command lines the same way, which is why ours are quoted.
  std::string planted = t.Path("with.exe");
  CopyFileA(self, planted.c_str(), FALSE);
  std::string out2 = t.Path("planted.txt");
  started = t.p.ProgramStart(copy + " --tail " + out2, 5);
  got = "<none>";
  for (int i = 0; i < 100 && got == "<none>"; ++i) {
    Sleep(100);
    if (GetFileAttributesA((out2 + ".done").c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      got = t.Read(out2);
    }
  }
  Check(started > 31 && got == "blank\\platform_probe.exe --tail " + out2,
        "an unquoted name with a blank starts the program before the blank: [" +
            got + "]");
}

void Queue(Probe& t) {
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  Check(!t.p.UiPumpOne(), "an empty queue pumps nothing");
  uint32_t start = t.p.SysTickCount();
  t.p.UiWaitForMessage(300);
  uint32_t waited = t.p.SysTickCount() - start;
  Check(waited >= 250 && waited < 2000,
        "a wait on an empty queue lasts its time: " + std::to_string(waited));
  if (HasToolHelp()) {
    Check(t.p.TaskPostMessage(GetCurrentProcessId(), WM_USER + 7, 1, 2),
          "a message posted to this task");
  } else {
    Check(!t.p.TaskPostMessage(GetCurrentProcessId(), WM_USER + 7, 1, 2),
          "without tool-help no message goes to a task");
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 7, 1, 2);
  }
  start = t.p.SysTickCount();
  t.p.UiWaitForMessage(5000);
  waited = t.p.SysTickCount() - start;
  Check(waited < 1000,
        "a queued message ends the wait at once: " + std::to_string(waited));
  Check(t.p.UiPumpOne() && !t.p.UiPumpOne(), "the message is pumped once");
  Check(t.p.UiFindWindow("NO_SUCH_CLASS_KLD", "") == 0,
        "no window of an unknown class");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: platform_probe WORKDIR\n");
    return 2;
  }
  std::string error;
  std::unique_ptr<kld::Platform> platform = kld::MakeSystemPlatform(error);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--tail") != 0) continue;
    // A child of QuotedStart: hands its command tail back.
    Probe child{*platform, ""};
    child.Write(argv[i + 1], platform->SysCommandTail());
    child.Write(std::string(argv[i + 1]) + ".done", "");
    return 0;
  }
  Probe t{*platform, argv[1]};
  if (t.dir.back() != '\\') t.dir += '\\';
  SharingModes(t);
  OpenErrors(t);
  HandleServices(t);
  RenameAndReplace(t);
  FolderCase(t);
  FindFirst(t);
  ListingAfterChanges(t);
  Stamps(t);
  Profiles(t);
  CodePages(t);
  Lz(t);
  Facts(t, argv[1]);
  QuotedStart(t);
  Queue(t);
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
