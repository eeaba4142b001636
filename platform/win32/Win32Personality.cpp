#include "platform/win32/Win32Personality.h"

#include <cstring>

#include "platform/win32/Win32Calls.h"

namespace kld {
namespace win32 {
namespace {

enum class Lack { kMissing, kStub };

struct Rule {
  const char* call;
  Lack lack;  // not exported at all, or exported and failing
};

struct System {
  const char* name;
  DWORD version;            // what GetVersion answers there
  const Rule* rules;        // ends with a null call
  bool wideStubs;           // every ...W function fails
  bool shareZeroIsShared;   // share mode 0 opens in compatibility mode
  DWORD nameWithBackslash;  // the error of a kernel object name with a
                            // backslash (no Global\ namespace), 0 if known
};

// Win32s 1.30c: Knowledge Base Q131896 (no thread creation, the
// nonpreemptive scheduling of Windows 3.1) and Q155861 (CreateFile's share
// mode 0). The synchronisation objects and the functions that came with
// Windows 95 or NT 4 are taken as absent: the program looks them up.
constexpr Rule kWin32sRules[] = {
    {"CreateThread", Lack::kStub},
    {"CreateEventA", Lack::kMissing},
    {"SetEvent", Lack::kMissing},
    {"WaitForSingleObject", Lack::kMissing},
    {"CreateMutexA", Lack::kMissing},
    {"OpenMutexA", Lack::kMissing},
    {"ReleaseMutex", Lack::kMissing},
    {"MsgWaitForMultipleObjects", Lack::kMissing},
    {"PostThreadMessageA", Lack::kMissing},
    {"MoveFileExA", Lack::kMissing},
    {"CreateToolhelp32Snapshot", Lack::kMissing},
    {"Process32First", Lack::kMissing},
    {"Process32Next", Lack::kMissing},
    {"Thread32First", Lack::kMissing},
    {"Thread32Next", Lack::kMissing},
    {"SystemTimeToTzSpecificLocalTime", Lack::kMissing},
    {"TzSpecificLocalTimeToSystemTime", Lack::kMissing},
    {"GetFileAttributesExA", Lack::kMissing},
    {nullptr, Lack::kMissing}};

// Windows 95: MoveFileEx is there and answers "not implemented"; the
// time-zone conversions are NT's (the way back XP's).
constexpr Rule kWin95Rules[] = {
    {"MoveFileExA", Lack::kStub},
    {"SystemTimeToTzSpecificLocalTime", Lack::kMissing},
    {"TzSpecificLocalTimeToSystemTime", Lack::kMissing},
    {"GetFileAttributesExA", Lack::kMissing},
    {nullptr, Lack::kMissing}};

// Windows NT before 2000: no tool-help functions in KERNEL32.
constexpr Rule kNtRules[] = {
    {"CreateToolhelp32Snapshot", Lack::kMissing},
    {"Process32First", Lack::kMissing},
    {"Process32Next", Lack::kMissing},
    {"Thread32First", Lack::kMissing},
    {"Thread32Next", Lack::kMissing},
    {"TzSpecificLocalTimeToSystemTime", Lack::kMissing},
    {nullptr, Lack::kMissing}};

// NT 3.51 also lacks what came with NT 4 (the attributes with size and
// times).
constexpr Rule kNt351Rules[] = {
    {"CreateToolhelp32Snapshot", Lack::kMissing},
    {"Process32First", Lack::kMissing},
    {"Process32Next", Lack::kMissing},
    {"Thread32First", Lack::kMissing},
    {"Thread32Next", Lack::kMissing},
    {"TzSpecificLocalTimeToSystemTime", Lack::kMissing},
    {"GetFileAttributesExA", Lack::kMissing},
    {nullptr, Lack::kMissing}};

constexpr System kSystems[] = {
    {"win32s", 0x80000A03u, kWin32sRules, true, true, 0},
    {"win95", 0xC3B60004u, kWin95Rules, true, false, ERROR_INVALID_NAME},
    {"nt351", 0x04213303u, kNt351Rules, false, false, ERROR_PATH_NOT_FOUND},
    {"nt4", 0x05650004u, kNtRules, false, false, ERROR_PATH_NOT_FOUND},
};

const System* active = nullptr;

template <typename Function>
Function SystemOwn(Call call) {
  return reinterpret_cast<Function>(
      CallTable()[static_cast<size_t>(call)].system);
}

DWORD WINAPI PersonalityVersion() { return active->version; }

HANDLE WINAPI CompatibilityCreateFile(LPCSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security,
                                      DWORD disposition, DWORD flags,
                                      HANDLE templateFile) {
  // Compatibility mode keeps other programs out of nothing here.
  if (share == 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  return SystemOwn<decltype(&::CreateFileA)>(Call::CreateFileA)(
      name, access, share, security, disposition, flags, templateFile);
}

bool RefusedName(LPCSTR name) {
  if (name == nullptr || std::strchr(name, '\\') == nullptr) return false;
  ::SetLastError(active->nameWithBackslash);
  return true;
}

HANDLE WINAPI PlainNameCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned,
                                   LPCSTR name) {
  if (RefusedName(name)) return nullptr;
  return SystemOwn<decltype(&::CreateMutexA)>(Call::CreateMutexA)(security,
                                                                  owned, name);
}

HANDLE WINAPI PlainNameOpenMutex(DWORD access, BOOL inherit, LPCSTR name) {
  if (RefusedName(name)) return nullptr;
  return SystemOwn<decltype(&::OpenMutexA)>(Call::OpenMutexA)(access, inherit,
                                                              name);
}

void Put(Call call, SystemFunction function) {
  CallTable()[static_cast<size_t>(call)].current = function;
}

}  // namespace

bool ApplyPersonality(const std::string& name, std::string& error) {
  error.clear();
  ResetCalls();
  active = nullptr;
  if (name.empty()) return true;
  for (const System& system : kSystems) {
    if (name == system.name) active = &system;
  }
  if (active == nullptr) {
    error = "unknown Windows personality \"" + name +
            "\" (win32s, win95, nt351 or nt4)";
    return false;
  }
  for (const Rule* rule = active->rules; rule->call != nullptr; ++rule) {
    CallEntry* entry = FindCall(rule->call);
    if (entry == nullptr) continue;  // not called at all: nothing to model
    if (rule->lack == Lack::kMissing && !entry->lookedUp) {
      error = std::string("the program imports ") + entry->name + ", which " +
              active->name + " lacks: it would not load there";
      ResetCalls();
      active = nullptr;
      return false;
    }
    entry->current = rule->lack == Lack::kMissing ? nullptr : entry->failing;
  }
  if (active->wideStubs) {
    CallEntry* entries = CallTable();
    for (size_t i = 0; i < kCallCount; ++i) {
      const size_t length = std::strlen(entries[i].name);
      if (entries[i].name[length - 1] == 'W' && entries[i].current != nullptr)
        entries[i].current = entries[i].failing;
    }
  }
  Put(Call::GetVersion, reinterpret_cast<SystemFunction>(&PersonalityVersion));
  if (active->shareZeroIsShared) {
    Put(Call::CreateFileA,
        reinterpret_cast<SystemFunction>(&CompatibilityCreateFile));
  }
  if (active->nameWithBackslash != 0) {
    if (os::Has(Call::CreateMutexA))
      Put(Call::CreateMutexA,
          reinterpret_cast<SystemFunction>(&PlainNameCreateMutex));
    if (os::Has(Call::OpenMutexA))
      Put(Call::OpenMutexA,
          reinterpret_cast<SystemFunction>(&PlainNameOpenMutex));
  }
  return true;
}

}  // namespace win32
}  // namespace kld
