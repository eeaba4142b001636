#include "archive/Extraction.h"

#include <vector>

#include "archive/Layout.h"
#include "run/Release.h"
#include "run/SetupLog.h"
#include "support/Fields.h"
#include "support/FileHelpers.h"
#include "support/ScopedFile.h"
#include "support/Text.h"

namespace kld::archive {

namespace {

constexpr const char* kWorkFileName = "temp.kld";

// What is left of the file behind the current position; -1 when unknown.
int32_t BytesLeft(Platform& platform, FileHandle file) {
  int32_t here = platform.DosSeek(file, 0, SeekFrom::kCurrent);
  if (here < 0) return -1;
  int32_t end = platform.DosSeek(file, 0, SeekFrom::kEnd);
  if (platform.DosSeek(file, here, SeekFrom::kStart) != here || end < here) {
    return -1;
  }
  return end - here;
}

}  // namespace

bool ReadCountedString(Platform& platform, FileHandle file,
                       CountedString& text) {
  uint8_t length = 0;
  if (platform.DosRead(file, &length, 1) != 1) return false;
  char chars[CountedString::kMax];
  if (length > 0 && platform.DosRead(file, chars, length) != length) {
    return false;
  }
  text = CountedString(std::string_view(chars, length));
  return true;
}

FileHandle FindArchive(run::RunContext& ctx) {
  Platform& platform = ctx.platform;
  CountedString setupFile = UpperText(run::SetupFilePath(ctx));
  ScopedFile file(platform,
                  FileOpenHandle(platform, setupFile,
                                 DosMode::kReadOnly | DosMode::kCompatibility));
  if (!file.IsOpen()) return file.Get();
  std::vector<uint8_t> buffer(kScanBuffer);
  const int32_t full = static_cast<int32_t>(kScanBuffer);
  int64_t total = 0;
  int k = 1;
  int32_t n = 0;
  int32_t found = -1;
  do {
    n = platform.DosRead(file.Get(), buffer.data(), full);
    if (n < 0) n = 0;
    std::string marker = BuildExpandMarker();
    found = ScanForMarker(marker, buffer.data(), n, k);
    total += n;
  } while (n == full && found < 0);
  if (found < 0) return -1;
  int64_t behind = total - n + found + 1;
  if (platform.DosSeek(file.Get(), static_cast<int32_t>(behind),
                       SeekFrom::kStart) != behind) {
    return -1;
  }
  return file.Release();
}

bool ExpandEntry(run::RunContext& ctx, const CountedString& source,
                 const CountedString& target) {
  Platform& platform = ctx.platform;
  if (!FileExists(platform, source)) {
    LogError(ctx, run::kErrFileNotWritten, "file not found: " + source);
    return false;
  }
  // Expanded beside the target and put in its place in one step: a run
  // stopped here leaves the old file or the new one, never a part of one.
  const CountedString work = WorkNameBeside(target);
  ScopedFile in(platform, FileOpenHandle(platform, source, DosMode::kReadOnly));
  if (!in.IsOpen()) {
    LogError(ctx, run::kErrFileNotWritten, "cannot open: " + source);
    return false;
  }
  // A work file a stopped run left behind is replaced by the create.
  static_cast<void>(FileRemove(platform, work));
  ScopedFile out(platform, FileCreateHandle(platform, work));
  if (!out.IsOpen()) {
    LogError(ctx, run::kErrFileNotWritten, "cannot create: " + target);
    return false;
  }
  const int32_t lz = platform.LzInit(in.Get());
  if (lz < 0) {
    // Closed first: an open file cannot be removed.
    in.Close();
    out.Close();
    // Clearing up after a failure that is logged and returned anyway.
    static_cast<void>(FileRemove(platform, work));
    LogError(ctx, run::kErrFileNotWritten, "cannot init: " + target);
    return false;
  }
  // The LZ handle reads the source from here on and closes it.
  ScopedLz expansion(platform, lz);
  in.Release();
  const bool copied = platform.LzCopy(lz, out.Get()) >= 0;
  expansion.Close();
  out.Close();
  if (!copied) {
    static_cast<void>(FileRemove(platform, work));
    LogError(ctx, run::kErrFileNotWritten, "cannot copy: " + target);
    return false;
  }
  if (!FileReplace(platform, work, target)) {
    static_cast<void>(FileRemove(platform, work));
    // Held by a running program, or read-only: the old file stays.
    LogError(ctx, run::kErrFilesInUse, "cannot replace " + target);
    return false;
  }
  LogLine(ctx, "  expand: " + target);
  return true;
}

bool ExpandList(run::RunContext& ctx, const CountedString& directory,
                const CountedString& wantedName) {
  Platform& platform = ctx.platform;
  LogLine(ctx, "EXPAND_LIST " + directory + wantedName);
  if (directory.empty())
    AbortWithError(ctx, run::kErrRegistry, "invalid directory");
  CountedString dir = WithBackslash(directory);
  run::MakeFolder(ctx, dir);
  const ScopedFile setupFile(platform, FindArchive(ctx));
  if (!setupFile.IsOpen())
    AbortWithError(ctx, run::kErrSetupFileCorrupted, "no expand marker found");
  const FileHandle archive = setupFile.Get();

  const CountedString workFile = dir + kWorkFileName;
  const CountedString wanted = UpperText(wantedName);
  bool result = true;
  CountedString header;
  while (ReadCountedString(platform, archive, header)) {
    const ArchiveRecord record = ParseArchiveRecord(header);
    if (record.kind == RecordKind::kEndTag) break;
    if (record.kind != RecordKind::kEntry) {
      result = false;
      continue;
    }
    const int32_t length = record.length;
    const CountedString& name = record.name;
    // A length that points backwards or past the end leaves nothing sound to
    // read behind it. Recorded, so that an install never reports success with
    // files missing.
    int32_t left = BytesLeft(platform, archive);
    if (length < 0 || left < 0 || length > left) {
      LogError(ctx, run::kErrSetupFailure, "damaged archive entry: " + name);
      result = false;
      break;
    }
    int32_t dataStart = platform.DosSeek(archive, 0, SeekFrom::kCurrent);
    if (dataStart < 0) {
      result = false;
      break;
    }
    int32_t dataEnd = dataStart + length;
    // A seek inside the file (the length was checked against what is left)
    // does not fail; if it did, the bytes read next as a damaged record.
    if (!wanted.empty() && UpperText(name) != wanted) {
      static_cast<void>(platform.DosSeek(archive, length, SeekFrom::kCurrent));
      continue;
    }
    // Only an entry that would be written can climb out of the directory.
    if (!IsPlainFileName(name)) {
      LogError(ctx, run::kErrFileNotWritten, "unsafe file name: " + name);
      result = false;
      static_cast<void>(platform.DosSeek(archive, dataEnd, SeekFrom::kStart));
      continue;
    }
    bool copied = CopyHandleToNewFile(platform, archive, length, workFile);
    // The next header stands behind the data even when the copy broke off.
    static_cast<void>(platform.DosSeek(archive, dataEnd, SeekFrom::kStart));
    if (!copied) {
      LogError(ctx, run::kErrFileNotWritten, "cannot extract file " + name);
      result = false;
      continue;
    }
    if (!ExpandEntry(ctx, workFile, dir + name)) result = false;
  }
  // Our own work file (absent when nothing was extracted); one that cannot
  // go merely stays behind.
  static_cast<void>(FileRemove(platform, workFile));
  return result;
}

}  // namespace kld::archive
