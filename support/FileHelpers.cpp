#include "support/FileHelpers.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/ReadToEnd.h"
#include "support/DeviceNames.h"
#include "support/ScopedFile.h"
#include "support/Text.h"

namespace kld {

namespace {

constexpr size_t kMaxMakeDirPath = 127;
constexpr int32_t kCopyBlock = 8192;
constexpr int kWriteDenyNone = DosMode::kWriteOnly | DosMode::kDenyNone;

// A path that does not fit is refused: cutting it could name another file.
bool OemPathMax(Platform& platform, const CountedString& path, size_t max,
                std::string& out) {
  out.clear();
  if (path.size() > max) return false;
  out = platform.CpAnsiToOem(path.str());
  return true;
}

CountedString WithoutTrailingBackslash(const CountedString& path) {
  if (path.back() == '\\') return path.Cut(path.size() - 1);
  return path;
}

// What find-first with mask 0 does not see.
constexpr uint8_t kUnseenByMaskZero = DosAttr::kHidden | DosAttr::kSystem |
                                      DosAttr::kDirectory |
                                      DosAttr::kVolumeLabel;

char AsciiUpperOf(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Whether the attributes of the path answer what find-first reports for
// it: its last part is one plain name (no wildcards, not empty, no device,
// whose attributes the two services report differently).
bool AttributesAnswer(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  const std::string_view name =
      std::string_view(path).substr(cut == std::string::npos ? 0 : cut + 1);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("*?") == std::string_view::npos &&
         !IsDeviceName(name);
}

// The attributes of the entry a path names, as find-first with every
// attribute in the mask reports them; -1 when there is none.
int32_t EntryAttributes(Platform& platform, const std::string& oemPath) {
  if (AttributesAnswer(oemPath)) return platform.DosAttributes(oemPath);
  FoundEntry found;
  const uint8_t every = kUnseenByMaskZero;
  return platform.DosFindFirst(oemPath, every, found) ? found.attributes : -1;
}

}  // namespace

bool OemPath(Platform& platform, const CountedString& path, std::string& out) {
  return OemPathMax(platform, path, kMaxDosPath, out);
}

FileHandle FileOpenHandle(Platform& platform, const CountedString& path,
                          int dosMode) {
  std::string oem;
  if (!OemPath(platform, path, oem)) return -DosError::kPathNotFound;
  return platform.DosOpen(oem, dosMode);
}

FileHandle FileCreateHandle(Platform& platform, const CountedString& path) {
  std::string oem;
  if (!OemPath(platform, path, oem)) return -DosError::kPathNotFound;
  return platform.DosCreate(oem);
}

bool FileRemove(Platform& platform, const CountedString& path) {
  std::string oem;
  return OemPath(platform, path, oem) && platform.DosDelete(oem);
}

bool FileRename(Platform& platform, const CountedString& from,
                const CountedString& to) {
  std::string oemFrom, oemTo;
  return OemPath(platform, from, oemFrom) && OemPath(platform, to, oemTo) &&
         platform.DosRename(oemFrom, oemTo);
}

bool FileReplace(Platform& platform, const CountedString& from,
                 const CountedString& to) {
  std::string oemFrom, oemTo;
  return OemPath(platform, from, oemFrom) && OemPath(platform, to, oemTo) &&
         platform.DosReplace(oemFrom, oemTo);
}

CountedString WorkNameBeside(const CountedString& path) {
  const size_t slash = path.view().find_last_of('\\');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.view().find_last_of('.');
  if (dot == std::string_view::npos || dot < nameStart ||
      dot + 1 == path.size()) {
    return path + ".$$$";
  }
  // A name that ends in '$' already must not be its own work file.
  CountedString work = path.Sub(0, path.size() - 1);
  work += path.back() == '$' ? '~' : '$';
  return work;
}

int64_t FileStamp(Platform& platform, const CountedString& path) {
  std::string oem;
  FoundEntry found;
  // Mask 0: hidden, system and directory entries stay unseen.
  if (!OemPath(platform, path, oem) || !platform.DosFindFirst(oem, 0, found)) {
    return -1;
  }
  return found.stamp;
}

void SetHandleStamp(Platform& platform, FileHandle file, DosStamp stamp) {
  // Not reported: SetFileStamp tells only whether the file could be opened
  // for it, and a file placed with another date is still the right file.
  static_cast<void>(platform.DosSetStamp(file, stamp));
}

bool FileExists(Platform& platform, const CountedString& path) {
  std::string oem;
  if (!OemPath(platform, path, oem)) return false;
  if (!AttributesAnswer(oem)) {
    FoundEntry found;
    return platform.DosFindFirst(oem, 0, found);
  }
  const int32_t attributes = platform.DosAttributes(oem);
  return attributes >= 0 && (attributes & kUnseenByMaskZero) == 0;
}

bool SetFileStamp(Platform& platform, const CountedString& path,
                  DosStamp stamp) {
  const ScopedFile file(platform,
                        FileOpenHandle(platform, path, kWriteDenyNone));
  if (!file.IsOpen()) return false;
  SetHandleStamp(platform, file.Get(), stamp);
  return true;
}

int32_t FileSizeOf(Platform& platform, const CountedString& path) {
  const ScopedFile file(platform,
                        FileOpenHandle(platform, path, DosMode::kReadOnly));
  if (!file.IsOpen()) return -1;
  return platform.DosSeek(file.Get(), 0, SeekFrom::kEnd);
}

bool DirExists(Platform& platform, const CountedString& path) {
  std::string oem;
  if (!OemPath(platform, WithoutTrailingBackslash(path), oem)) return false;
  // Find-first with mask 16 sees a directory unless it is hidden or system.
  const int32_t attributes = EntryAttributes(platform, oem);
  return attributes >= 0 && (attributes & DosAttr::kDirectory) != 0 &&
         (attributes & kUnseenByMaskZero & ~DosAttr::kDirectory) == 0;
}

namespace {

// The folder is there, and so is every folder it lies in.
void NoteThere(const CountedString& dir, FolderSet* there) {
  if (there == nullptr) return;
  const std::string key = UpperText(dir).str();
  there->insert(key);
  for (size_t cut = key.find('\\', 3); cut != std::string::npos;
       cut = key.find('\\', cut + 1)) {
    there->insert(key.substr(0, cut));
  }
}

}  // namespace

bool MakeDirPath(Platform& platform, const CountedString& path,
                 FolderSet* there) {
  CountedString dir = WithoutTrailingBackslash(path);
  if (dir.size() < 3) return false;
  if (there != nullptr && there->count(UpperText(dir).str()) != 0) return true;
  if (DirExists(platform, dir)) {
    NoteThere(dir, there);
    return true;
  }
  CountedString parent = PathPart(dir);
  // A parent that is no shorter ("X:" forms) would recurse for ever.
  if (parent.size() < dir.size())
    static_cast<void>(MakeDirPath(platform, parent, there));
  std::string oem;
  // A directory that could not be made fails the file operation that needs
  // it, which reports it.
  if (!OemPathMax(platform, dir, kMaxMakeDirPath, oem) ||
      !platform.DosMakeDirectory(oem)) {
    return false;
  }
  NoteThere(dir, there);
  return true;
}

bool AppendTextLine(Platform& platform, const CountedString& path,
                    const CountedString& line, bool knownThere) {
  FileHandle handle;
  if (knownThere) {
    handle = FileOpenHandle(platform, path, kWriteDenyNone);
    if (handle == -DosError::kFileNotFound)
      handle = FileCreateHandle(platform, path);
  } else {
    handle = FileExists(platform, path)
                 ? FileOpenHandle(platform, path, kWriteDenyNone)
                 : FileCreateHandle(platform, path);
  }
  const ScopedFile file(platform, handle);
  if (!file.IsOpen()) return false;
  if (platform.DosSeek(file.Get(), 0, SeekFrom::kEnd) < 0) return false;
  const CountedString bytes = line + "\r\n";  // cut to 255 with its line end
  const int32_t length = static_cast<int32_t>(bytes.size());
  return platform.DosWrite(file.Get(), bytes.data(), length) == length;
}

bool CopyHandleData(Platform& platform, FileHandle source, int32_t count,
                    FileHandle target) {
  if (source < 0 || target < 0) return false;
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    int32_t chunk = count >= 0 && count <= kCopyBlock ? count : kCopyBlock;
    int32_t got = platform.DosRead(source, buffer.data(), chunk);
    if (got < 0) return false;
    if (count > 0) count -= got;
    if (got > 0 && platform.DosWrite(target, buffer.data(), got) < got) {
      return false;
    }
    if (got != kCopyBlock) return true;
  }
}

bool CopyHandleToNewFile(Platform& platform, FileHandle source, int32_t count,
                         const CountedString& targetPath) {
  // Whatever stood there is replaced; a file that cannot be removed fails
  // the create below.
  static_cast<void>(FileRemove(platform, targetPath));
  const ScopedFile target(platform, FileCreateHandle(platform, targetPath));
  if (!target.IsOpen()) return false;
  return CopyHandleData(platform, source, count, target.Get());
}

bool CopyFileData(Platform& platform, const CountedString& sourcePath,
                  const CountedString& targetPath) {
  const ScopedFile source(
      platform, FileOpenHandle(platform, sourcePath, DosMode::kReadOnly));
  if (!source.IsOpen()) return false;
  return CopyHandleToNewFile(platform, source.Get(), -1, targetPath);
}

bool CopyFileReplacing(Platform& platform, const CountedString& sourcePath,
                       const CountedString& targetPath) {
  const CountedString work = WorkNameBeside(targetPath);
  std::string oemSource, oemWork;
  bool ok = OemPath(platform, sourcePath, oemSource) &&
            OemPath(platform, work, oemWork) &&
            CopyFileData(platform, sourcePath, work);
  // The run bit goes with the bytes: a setup file placed on a host machine
  // is started from a shell too.
  ok = ok && platform.DosCopyRunBit(oemSource, oemWork);
  ok = ok && FileReplace(platform, work, targetPath);
  // What is left of a copy that did not take the target's place is no file.
  if (!ok) static_cast<void>(FileRemove(platform, work));
  return ok;
}

bool WriteFileReplacing(Platform& platform, const CountedString& runBitFrom,
                        const RawBytes& bytes,
                        const CountedString& targetPath) {
  const CountedString work = WorkNameBeside(targetPath);
  std::string oemSource, oemWork;
  if (!OemPath(platform, runBitFrom, oemSource) ||
      !OemPath(platform, work, oemWork)) {
    return false;
  }
  // Whatever stood there is replaced; a file that cannot be removed fails
  // the create below.
  static_cast<void>(FileRemove(platform, work));
  bool ok;
  {
    const ScopedFile file(platform, FileCreateHandle(platform, work));
    ok = file.IsOpen();
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
      const int32_t n =
          static_cast<int32_t>(std::min(kPiece, bytes.size() - at));
      ok = platform.DosWrite(file.Get(), bytes.data() + at, n) == n;
    }
  }
  ok = ok && platform.DosCopyRunBit(oemSource, oemWork);
  ok = ok && FileReplace(platform, work, targetPath);
  if (!ok) static_cast<void>(FileRemove(platform, work));
  return ok;
}

bool AppendFileData(Platform& platform, const CountedString& sourcePath,
                    FileHandle target) {
  const ScopedFile source(
      platform, FileOpenHandle(platform, sourcePath, DosMode::kReadOnly));
  if (!source.IsOpen()) return false;
  return CopyHandleData(platform, source.Get(), -1, target);
}

bool ReadWholeFile(Platform& platform, const CountedString& path,
                   std::vector<uint8_t>& data) {
  const ScopedFile file(platform,
                        FileOpenHandle(platform, path, DosMode::kReadOnly));
  return file.IsOpen() && ReadToEnd(platform, file.Get(), data);
}

FolderNames::FolderNames(Platform& platform, const CountedString& folder)
    : platform_(platform) {
  std::string oem;
  std::vector<std::string> names;
  // Unread, it rules nothing out: every name is probed.
  if (!OemPath(platform, folder, oem) || !platform.DosListFolder(oem, names))
    return;
  listed_ = true;
  for (const std::string& name : names) {
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    names_.insert(Key(ascii ? name : platform.CpOemToAnsi(name)));
  }
}

std::string FolderNames::Key(const std::string& ansiName) const {
  for (char c : ansiName) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return platform_.CpAnsiUpper(ansiName);
  }
  std::string key = ansiName;
  for (char& c : key) c = AsciiUpperOf(c);
  return key;
}

bool FolderNames::MayHold(const CountedString& name) const {
  if (!listed_) return true;
  const std::string_view text = name.view();
  // Not one plain name of this folder, or one the system reads as another
  // (trailing dots and blanks are dropped): the probe decides.
  if (text.empty() || text.find_first_of("\\/:*?") != std::string_view::npos ||
      text.back() == '.' || text.back() == ' ') {
    return true;
  }
  return names_.count(Key(name.str())) != 0;
}

}  // namespace kld
