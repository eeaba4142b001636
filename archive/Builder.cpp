/*
 * Assembles the setup file on disk under a work name and gives it its final name as the last step.
 * RunBuilder calls CompressList, which opens the work output and has WriteArchive append the
 * image, the marker, the entries and the end tag; the ID and the file dates follow. Each payload
 * file passes through CompressFile into one shared work file, whose size and bytes then go into
 * the output. The lower steps report failure by returning false, and RunBuilder turns that into an
 * error for the message box.
 */
#include "archive/Builder.h"

#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/Layout.h"
#include "archive/szdd/Szdd.h"
#include "install/FileTable.h"
#include "setup/MainLine.h"
#include "setup/Messages.h"
#include "setup/SetupLog.h"
#include "support/DateTime.h"
#include "support/Excpt.h"
#include "support/Fields.h"
#include "support/FileHelpers.h"

namespace kld {

namespace {

constexpr const char* kWorkOutput = "temp.exe";
constexpr const char* kDataFolder = "data\\";
constexpr const char* kCompressedWork = "data\\kldadd.dat";

// A short write counts as a failure, and an empty block succeeds without a call to the platform.
bool WriteBytes(Platform& platform, FileHandle file, const void* bytes,
                size_t count) {
  if (count == 0) return true;
  int32_t n = static_cast<int32_t>(count);
  return platform.DosWrite(file, bytes, n) == n;
}

bool WriteBytes(Platform& platform, FileHandle file, const std::string& s) {
  return WriteBytes(platform, file, s.data(), s.size());
}

bool ReadWholeFile(Platform& platform, const CountedString& path,
                   std::vector<uint8_t>& data) {
  FileHandle file = FileOpenHandle(platform, path, DosMode::kReadOnly);
  if (file < 0) return false;
  const int32_t chunk = 8192;
  bool ok = true;
  for (;;) {
    // The buffer grows by a whole chunk before each read and is then cut to what arrived: 20,000
    // bytes give sizes of 8192, 16384 and 20000, and the third read, 3616 bytes long, ends the
    // loop. A file of exactly 16384 bytes needs a third read that returns 0. After a failed read,
    // data keeps what came before it.
    size_t at = data.size();
    data.resize(at + chunk);
    int32_t n = platform.DosRead(file, data.data() + at, chunk);
    if (n < 0) {
      ok = false;
      n = 0;
    }
    data.resize(at + n);
    if (n < chunk) break;
  }
  platform.DosClose(file);
  return ok;
}

// Steps 3 to 8 of the list, onto the open work output.
bool WriteArchive(RunContext& ctx, FileHandle out) {
  Platform& platform = ctx.platform;
  const CountedString image = ctx.words.empty() ? "" : ctx.words[0];
  if (!FileExists(platform, image)) {
    LogError(ctx, 4, "file not found: " + image);
    return false;
  }
  if (!AppendFileData(platform, image, out)) {
    LogError(ctx, 4, "cannot write to: " + image);
    return false;
  }
  if (!WriteBytes(platform, out, BuildExpandMarker())) return false;

  // Nothing is compressed until every payload file is known to be there.
  for (int row = 0; row <= kInstallFileTableHigh; ++row) {
    CountedString source =
        ctx.programDir + kDataFolder + FieldText(0, kInstallFileTable[row]);
    if (!FileExists(platform, source)) {
      LogError(ctx, 4, "file not found: " + source);
      return false;
    }
  }

  const CountedString work = ctx.programDir + kCompressedWork;
  for (int row = 0; row <= kInstallFileTableHigh; ++row) {
    CountedString name = FieldText(0, kInstallFileTable[row]);
    // CompressFile ignores the result of its own removal, so a leftover that cannot be deleted has
    // to stop the run here. Otherwise the data of the previous row could be stored under this
    // row's name.
    if (FileExists(platform, work) && !FileRemove(platform, work)) {
      return false;
    }
    CompressFile(ctx, ctx.programDir + kDataFolder + name, work);
    // CompressFile returns nothing; the existence of the work file is the only sign that it
    // succeeded.
    if (!FileExists(platform, work)) return false;
    // The header carries the compressed length and stands in front of the data, so the entry is
    // compressed to a file first and measured there.
    if (!WriteBytes(platform, out,
                    EntryRecord(FileSizeOf(platform, work), name))) {
      return false;
    }
    if (!AppendFileData(platform, work, out)) return false;
    if (!FileRemove(platform, work)) return false;
  }
  return WriteBytes(platform, out, EndTagRecord());
}

}  // namespace

namespace {

// The encoder's jobs on the platform's threads.
class PlatformJobs : public szdd::JobRunner {
 public:
  // Only a reference is kept, so the platform must outlive this object.
  explicit PlatformJobs(Platform& platform) : platform_(platform) {}
  unsigned Width() override { return platform_.SysProcessorCount(); }
  void Run(unsigned count, const std::function<void(unsigned)>& job) override {
    platform_.RunConcurrently(count, job);
  }

 private:
  Platform& platform_;
};

}  // namespace

void CompressFile(RunContext& ctx, const CountedString& source,
                  const CountedString& target) {
  Platform& platform = ctx.platform;
  // Whatever stood at the target is not the compressed source.
  FileRemove(platform, target);
  std::vector<uint8_t> data;
  if (ReadWholeFile(platform, source, data)) {
    FileHandle out = FileCreateHandle(platform, target);
    if (out >= 0) {
      // Written as it comes: the whole output is never held.
      PlatformJobs jobs(platform);
      bool written = szdd::CompressTo(
          data.data(), data.size(), /*lastNameChar=*/0,
          [&](const uint8_t* bytes, size_t count) {
            return WriteBytes(platform, out, bytes, count);
          },
          &jobs);
      // Closed before the removal below, since an open file cannot be removed.
      platform.DosClose(out);
      // A cut file must not pass for the compressed source.
      if (!written) FileRemove(platform, target);
    }
  }
  // Logged whatever the outcome; a caller learns that from whether the target exists.
  LogLine(ctx, "  compress: " + source + " -> " + target);
}

bool CompressList(RunContext& ctx) {
  Platform& platform = ctx.platform;
  LogLine(ctx, "COMPRESS_LIST");
  const CountedString work = ctx.programDir + kWorkOutput;
  FileRemove(platform, work);
  FileHandle out = FileCreateHandle(platform, work);
  if (out < 0) return false;
  bool result = WriteArchive(ctx, out);
  // Closed on success and failure alike, because RunBuilder goes on to open the same file by name
  // for the digest and the ID line.
  platform.DosClose(out);
  return result;
}

void RunBuilder(RunContext& ctx) {
  Platform& platform = ctx.platform;
  const CountedString output = ctx.programDir + kSetupFileName;
  const CountedString work = ctx.programDir + kWorkOutput;
  try {
    DosStamp stamp = StampFromDateTime(
        ParseDateTimeLiteral(kVersionStamp, CurrentYear(platform)));
    if (FileExists(platform, output) && !FileRemove(platform, output)) {
      RaiseError("Delete Output");
    }
    if (!CompressList(ctx)) RaiseError("Compress List");
    // The limit of -1 takes in the whole work file, which has no ID line yet. VerifyAppCheckIdOf
    // later reaches the same range by subtracting the length of that line from the file size.
    CountedString id = ComputeAppCheckId(platform, work, -1, kAppCheckKey);
    // An empty ID would ship a file that can never pass verification.
    if (id.empty() || !AppendTextLine(platform, work, id)) {
      RaiseError("Add AppCheck ID");
    }
    // The date is set after the last write to the file, because a later write would renew it.
    if (!SetFileStamp(platform, work, stamp)) {
      RaiseError("Set File Date SETUPKLD");
    }
    if (!SetFileStamp(platform, ctx.programDir + "PKGINFO.EXE", stamp)) {
      RaiseError("Set File Date PKGINFO");
    }
    if (!SetFileStamp(platform, ctx.programDir + "Setupkld.txt", stamp)) {
      RaiseError("Set File Date Setupkld.txt");
    }
    // Renaming comes last, so the output name is given only to a file that already has its ID and
    // its date.
    if (!FileRename(platform, work, output)) RaiseError("Rename Output File");
    ShowMessageBox(ctx, "File Compression OK", kSuccessReport);
  } catch (const Excpt& failure) {
    ShowMessageBox(ctx, "Compression failed! " + failure.Message(),
                   kErrorReport);
  }
}

}  // namespace kld
