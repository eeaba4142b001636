// DOS file services on CreateFile and friends, with a table that maps the
// small handle numbers of the interface to system handles.
#include <windows.h>

#include <cctype>

#include "platform/win32/Win32Calls.h"
#include "platform/win32/Win32Facts.h"
#include "platform/win32/Win32LocalTime.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32Text.h"

namespace os = kld::win32::os;

namespace kld {
namespace {

// System errors that have a DOS meaning of their own; everything else a
// failed open can report is an access problem as DOS sees it.
int32_t DosErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return DosError::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return DosError::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return DosError::kTooManyOpenFiles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return DosError::kSharingViolation;
    default:
      return DosError::kAccessDenied;
  }
}

DWORD AccessOf(int dosMode) {
  switch (dosMode & 3) {
    case DosMode::kReadOnly:
      return GENERIC_READ;
    case DosMode::kWriteOnly:
      return GENERIC_WRITE;
    default:
      return GENERIC_READ | GENERIC_WRITE;
  }
}

// The sharing field of a DOS mode as the system's own 16-bit open maps it:
// compatibility behaves as deny none between programs. Deleting or renaming
// a file stays refused while it is open.
DWORD SharingOf(int dosMode) {
  switch (dosMode & 0x70) {
    case DosMode::kDenyAll:
      return 0;
    case DosMode::kDenyWrite:
      return FILE_SHARE_READ;
    case DosMode::kDenyRead:
      return FILE_SHARE_WRITE;
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

// "C:" of a drive path, "\\server\share" of a UNC path; "" when unknown.
std::string VolumeOf(const std::string& ansiPath) {
  char full[MAX_PATH];
  DWORD n = os::GetFullPathNameA(ansiPath.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string path(full, n);
  if (path.size() >= 2 && path[1] == ':') {
    return std::string(1, static_cast<char>(std::toupper(
                              static_cast<unsigned char>(path[0])))) +
           ":";
  }
  if (path.rfind("\\\\", 0) == 0) {
    size_t server = path.find('\\', 2);
    size_t share =
        server == std::string::npos ? server : path.find('\\', server + 1);
    std::string root = path.substr(0, share);
    os::CharUpperBuffA(&root[0], static_cast<DWORD>(root.size()));
    return root;
  }
  return "";
}

bool SameVolume(const std::string& from, const std::string& to) {
  std::string a = VolumeOf(from);
  return !a.empty() && a == VolumeOf(to);
}

uint32_t StampOf(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0;
  WORD time = 0;
  if (!win32::UtcToLocal(utc, local) ||
      !os::FileTimeToDosDateTime(&local, &date, &time)) {
    return 0;
  }
  return (static_cast<uint32_t>(date) << 16) | time;
}

// An entry is found when each of its hidden, system and directory bits is
// in the mask; normal and read-only entries always are.
bool MaskAdmits(DWORD attributes, uint8_t mask) {
  const DWORD special =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  return (attributes & special & ~static_cast<DWORD>(mask)) == 0;
}

}  // namespace

FileHandle Win32Platform::Adopt(void* handle) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) {
      files_[i] = handle;
      return kFirstHandle + static_cast<FileHandle>(i);
    }
  }
  if (files_.size() >= static_cast<size_t>(kMaxHandles)) {
    os::CloseHandle(handle);
    return -DosError::kTooManyOpenFiles;
  }
  files_.push_back(handle);
  return kFirstHandle + static_cast<FileHandle>(files_.size() - 1);
}

void* Win32Platform::SystemHandle(FileHandle file) const {
  if (file < kFirstHandle) return nullptr;
  size_t index = static_cast<size_t>(file - kFirstHandle);
  return index < files_.size() ? files_[index] : nullptr;
}

FileHandle Win32Platform::DosOpen(const std::string& path, int dosMode) {
  if ((dosMode & 0x70) == DosMode::kDenyAll && win32::ShareZeroIsShared()) {
    return OpenDenyingAll(path, dosMode);
  }
  HANDLE handle =
      os::CreateFileA(Spelled(win32::OemToAnsi(path)).c_str(),
                      AccessOf(dosMode), SharingOf(dosMode), nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -DosErrorOf(os::GetLastError());
  return Adopt(handle);
}

// Win32s opens share mode 0 in the compatibility mode, which keeps nobody
// out (Knowledge Base Q155861); the open of Windows 3.1 programs denies
// everyone else as DOS does, with the DOS mode bits as they are. Its path
// holds up to 127 characters, as every path on such a machine does.
FileHandle Win32Platform::OpenDenyingAll(const std::string& path, int dosMode) {
  const std::string name = Spelled(win32::OemToAnsi(path));
  OFSTRUCT where;
  ZeroMemory(&where, sizeof where);
  where.cBytes = sizeof where;
  if (name.size() >= OFS_MAXPATHNAME) return -DosError::kPathNotFound;
  const HFILE file =
      os::OpenFile(name.c_str(), &where, static_cast<UINT>(dosMode & 0x73));
  if (file == HFILE_ERROR) return -DosErrorOf(where.nErrCode);
  return Adopt(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)));
}

FileHandle Win32Platform::DosCreate(const std::string& path) {
  HANDLE handle = os::CreateFileA(
      Spelled(win32::OemToAnsi(path)).c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -DosErrorOf(os::GetLastError());
  return Adopt(handle);
}

int32_t Win32Platform::DosRead(FileHandle file, void* buffer, int32_t count) {
  HANDLE handle = SystemHandle(file);
  DWORD done = 0;
  if (handle == nullptr || count < 0 ||
      !os::ReadFile(handle, buffer, static_cast<DWORD>(count), &done,
                    nullptr)) {
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t Win32Platform::DosWrite(FileHandle file, const void* buffer,
                                int32_t count) {
  HANDLE handle = SystemHandle(file);
  DWORD done = 0;
  if (handle == nullptr || count < 0) return -1;
  if (!os::WriteFile(handle, buffer, static_cast<DWORD>(count), &done,
                     nullptr)) {
    // A full disk is a short write; a handle without write access is not.
    DWORD error = os::GetLastError();
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
               ? static_cast<int32_t>(done)
               : -1;
  }
  return static_cast<int32_t>(done);
}

int32_t Win32Platform::DosSeek(FileHandle file, int32_t offset, int origin) {
  HANDLE handle = SystemHandle(file);
  DWORD method = origin == SeekFrom::kStart     ? FILE_BEGIN
                 : origin == SeekFrom::kCurrent ? FILE_CURRENT
                 : origin == SeekFrom::kEnd     ? FILE_END
                                                : 0xFFFFFFFFu;
  if (handle == nullptr || method == 0xFFFFFFFFu) return -1;
  // The 32-bit form: Windows 9x has no other. A position before the start
  // fails with its own error.
  os::SetLastError(NO_ERROR);
  DWORD position = os::SetFilePointer(handle, offset, nullptr, method);
  if ((position == INVALID_SET_FILE_POINTER &&
       os::GetLastError() != NO_ERROR) ||
      position > static_cast<DWORD>(INT32_MAX)) {
    return -1;
  }
  return static_cast<int32_t>(position);
}

bool Win32Platform::DosClose(FileHandle file) {
  HANDLE handle = SystemHandle(file);
  if (handle == nullptr) return false;
  files_[static_cast<size_t>(file - kFirstHandle)] = nullptr;
  return os::CloseHandle(handle) != 0;
}

bool Win32Platform::DosDelete(const std::string& path) {
  return os::DeleteFileA(Spelled(win32::OemToAnsi(path)).c_str()) != 0;
}

bool Win32Platform::DosRename(const std::string& from, const std::string& to) {
  std::string source = Spelled(win32::OemToAnsi(from));
  std::string target = Spelled(win32::OemToAnsi(to));
  // A folder renamed takes its spellings along.
  ForgetSpellings(source);
  // MoveFile would copy across drives; the DOS rename refuses.
  if (!SameVolume(source, target)) return false;
  return os::MoveFileA(source.c_str(), target.c_str()) != 0;
}

bool Win32Platform::DosReplace(const std::string& from, const std::string& to) {
  std::string source = Spelled(win32::OemToAnsi(from));
  std::string target = Spelled(win32::OemToAnsi(to));
  if (os::Has(win32::Call::MoveFileExA)) {
    if (os::MoveFileExA(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING)) {
      return true;
    }
    if (os::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return false;
  }
  // Windows 9x and 3.1x have no replacing move: make sure the source is
  // there, then delete and rename, which leaves a gap of one call.
  if (os::GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  if (!os::DeleteFileA(target.c_str()) &&
      os::GetLastError() != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  return os::MoveFileA(source.c_str(), target.c_str()) != 0;
}

bool Win32Platform::DosCopyRunBit(const std::string& from,
                                  const std::string& to) {
  // Windows runs a file by its name; there is no permission to copy.
  return os::GetFileAttributesA(Spelled(win32::OemToAnsi(from)).c_str()) !=
             INVALID_FILE_ATTRIBUTES &&
         os::GetFileAttributesA(Spelled(win32::OemToAnsi(to)).c_str()) !=
             INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::DosQueueReplaceAtRestart(const std::string& from,
                                             const std::string& to) {
  // Windows 9x answers "not implemented": its queue is WININIT.INI. The
  // paths go into the queue as given (no spelling of folders: the queue
  // keeps them as text).
  // Windows 3.1x has no such function at all.
  if (!os::Has(win32::Call::MoveFileExA)) return false;
  return os::MoveFileExA(
             win32::OemToAnsi(from).c_str(), win32::OemToAnsi(to).c_str(),
             MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool Win32Platform::DosFindFirst(const std::string& pattern,
                                 uint8_t attributeMask, FoundEntry& found) {
  WIN32_FIND_DATAA data;
  HANDLE search =
      os::FindFirstFileA(Spelled(win32::OemToAnsi(pattern)).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  do {
    if (MaskAdmits(data.dwFileAttributes, attributeMask)) {
      found.name = win32::AnsiToOem(data.cFileName);
      found.attributes = static_cast<uint8_t>(
          data.dwFileAttributes &
          (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
           FILE_ATTRIBUTE_ARCHIVE));
      found.stamp = StampOf(data.ftLastWriteTime);
      found.size = data.nFileSizeHigh != 0 ? 0xFFFFFFFFu : data.nFileSizeLow;
      ok = true;
      break;
    }
  } while (os::FindNextFileA(search, &data));
  os::FindClose(search);
  return ok;
}

int32_t Win32Platform::DosAttributes(const std::string& path) {
  const DWORD attributes =
      os::GetFileAttributesA(Spelled(win32::OemToAnsi(path)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return static_cast<int32_t>(
      attributes &
      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
       FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
}

bool Win32Platform::DosSetStamp(FileHandle file, uint32_t stamp) {
  HANDLE handle = SystemHandle(file);
  FILETIME local;
  FILETIME utc;
  if (handle == nullptr ||
      !os::DosDateTimeToFileTime(static_cast<WORD>(stamp >> 16),
                                 static_cast<WORD>(stamp & 0xFFFF), &local) ||
      !win32::LocalToUtc(local, utc)) {
    return false;
  }
  return os::SetFileTime(handle, nullptr, nullptr, &utc) != 0;
}

bool Win32Platform::DosMakeDirectory(const std::string& path) {
  return os::CreateDirectoryA(Spelled(win32::OemToAnsi(path)).c_str(),
                              nullptr) != 0;
}

CalendarDate Win32Platform::DosGetDate() {
  SYSTEMTIME now;
  os::GetLocalTime(&now);
  return CalendarDate{now.wYear, now.wMonth, now.wDay};
}

}  // namespace kld
