// File helpers: the DOS file services with OEM paths, existence and stamps,
// sizes, directory paths, text lines and buffered copies. Every failure is a
// result (negative handle, false, -1); nothing raises.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Platform.h"
#include "support/CountedString.h"
#include "support/DateTime.h"
#include "support/RawBytes.h"

namespace kld {

// Longest path a DOS service takes.
constexpr size_t kMaxDosPath = 79;

// The path as a DOS service sees it: OEM code page. A path longer than 79
// characters is refused (false) instead of being cut to another path.
[[nodiscard]] bool OemPath(Platform& platform, const CountedString& path,
                           std::string& out);

[[nodiscard]] FileHandle FileOpenHandle(Platform& platform,
                                        const CountedString& path, int dosMode);
[[nodiscard]] FileHandle FileCreateHandle(Platform& platform,
                                          const CountedString& path);
[[nodiscard]] bool FileRemove(Platform& platform, const CountedString& path);
[[nodiscard]] bool FileRename(Platform& platform, const CountedString& from,
                              const CountedString& to);
// Replaces `to` by `from` in one step: a run stopped at any point leaves the
// old or the new file under the name, never a part of one.
[[nodiscard]] bool FileReplace(Platform& platform, const CountedString& from,
                               const CountedString& to);
// The work file written beside `path` before it replaces it: the same name
// with the last character of its extension made '$' (SETUPKLD.EX$), or the
// extension ".$$$" for a name without one.
CountedString WorkNameBeside(const CountedString& path);
// DosStamp of a normal or read-only file; -1 when nothing is found.
[[nodiscard]] int64_t FileStamp(Platform& platform, const CountedString& path);
void SetHandleStamp(Platform& platform, FileHandle file, DosStamp stamp);

// A normal or read-only file is there; hidden, system and directory entries
// count as absent (find-first with mask 0 would not see them).
[[nodiscard]] bool FileExists(Platform& platform, const CountedString& path);
[[nodiscard]] bool SetFileStamp(Platform& platform, const CountedString& path,
                                DosStamp stamp);
[[nodiscard]] int32_t FileSizeOf(Platform& platform, const CountedString& path);
// A directory that is neither hidden nor system is there.
[[nodiscard]] bool DirExists(Platform& platform, const CountedString& path);
// Folders known to be there: upper-cased, without a trailing backslash.
using FolderSet = std::set<std::string>;
// Makes the directory and its missing parents. True when the directory was
// found (DirExists) or made; false when that is not known. With `there`,
// the folders it holds are not asked for, and each one found or made (with
// its parents) is added.
bool MakeDirPath(Platform& platform, const CountedString& path,
                 FolderSet* there = nullptr);
// Appends line + CR LF (cut to 255 together); true when all was written.
// With knownThere (the caller wrote the last line itself, so the file is
// there and is no hidden or system one) the file is opened without a look
// first; one that is gone after all is created anew.
[[nodiscard]] bool AppendTextLine(Platform& platform, const CountedString& path,
                                  const CountedString& line,
                                  bool knownThere = false);

// The names in one folder, listed once, for a pass over many names most of
// which are missing: a name the listing does not hold is missing without a
// probe of its own; for one it holds, the usual probe (FileExists) decides,
// so every name is judged by the system's own lookup as before. Holds while
// nothing adds entries to the folder.
class FolderNames {
 public:
  FolderNames(Platform& platform, const CountedString& folder);
  // False only when no entry of the folder bears the name (letter case
  // ignored); true when one may.
  [[nodiscard]] bool MayHold(const CountedString& name) const;

 private:
  std::string Key(const std::string& ansiName) const;

  Platform& platform_;
  bool listed_ = false;
  std::unordered_set<std::string> names_;  // upper-cased ANSI
};
// count -1 copies to the end of the source; 8192-byte blocks.
[[nodiscard]] bool CopyHandleData(Platform& platform, FileHandle source,
                                  int32_t count, FileHandle target);
[[nodiscard]] bool CopyHandleToNewFile(Platform& platform, FileHandle source,
                                       int32_t count,
                                       const CountedString& targetPath);
[[nodiscard]] bool CopyFileData(Platform& platform,
                                const CountedString& sourcePath,
                                const CountedString& targetPath);
// Copies the source beside the target (WorkNameBeside), with its run bit
// where the machine keeps one, then replaces the target in one step. False
// when the source cannot be read, the copy cannot be written or the target
// cannot be replaced (in use, read-only); the target is then untouched and
// no work file is left.
[[nodiscard]] bool CopyFileReplacing(Platform& platform,
                                     const CountedString& sourcePath,
                                     const CountedString& targetPath);
// The same with the source's bytes read before: they are written beside
// the target, which gets the run bit of `runBitFrom`, and replace it in one
// step. The target then holds exactly these bytes, or is untouched.
[[nodiscard]] bool WriteFileReplacing(Platform& platform,
                                      const CountedString& runBitFrom,
                                      const RawBytes& bytes,
                                      const CountedString& targetPath);
[[nodiscard]] bool AppendFileData(Platform& platform,
                                  const CountedString& sourcePath,
                                  FileHandle target);
// Appends the whole file's bytes to data. False when it cannot be opened or
// a read fails.
[[nodiscard]] bool ReadWholeFile(Platform& platform, const CountedString& path,
                                 std::vector<uint8_t>& data);

}  // namespace kld
