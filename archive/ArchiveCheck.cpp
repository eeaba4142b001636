/*
 * Reads the setup file's archive from marker to end tag without changing it. CheckArchive takes
 * the handle that FindArchive has placed behind the marker and steps from record to record by its
 * own offset, while DataIsReadable looks at the first bytes of an entry's data. The first fault
 * ends the walk through Refuse, and the required names are compared only after the end tag.
 */
#include "archive/ArchiveCheck.h"

#include <set>
#include <string>

#include "archive/Extraction.h"
#include "archive/Layout.h"
#include "run/SetupLog.h"
#include "support/ScopedFile.h"
#include "support/Text.h"
#include "szdd/Szdd.h"

namespace kld::archive {

namespace {

bool Refuse(run::RunContext& ctx, const CountedString& what) {
  LogError(ctx, run::kErrSetupFileCorrupted, what);
  return false;
}

// An entry's data as the expansion will meet it: plain data is copied as it
// is; compressed data needs its whole header and the one mode there is.
bool DataIsReadable(Platform& platform, FileHandle file, int32_t length) {
  uint8_t head[szdd::kHeaderSize];
  // The caller has checked that length is neither negative nor past the end of the file, so a
  // short read here is a failed one.
  const int32_t want =
      length < static_cast<int32_t>(sizeof head) ? length : sizeof head;
  if (want == 0) return true;
  if (platform.DosRead(file, head, want) != want) return false;
  const size_t got = static_cast<size_t>(want);
  if (!szdd::HasSignature(head, got)) return true;
  szdd::Header header;
  return szdd::ReadHeader(head, got, header) && header.mode == szdd::kModeA;
}

}  // namespace

bool CheckArchive(run::RunContext& ctx,
                  const std::vector<CountedString>& required) {
  Platform& platform = ctx.platform;
  const ScopedFile archive(platform, FindArchive(ctx));
  if (!archive.IsOpen()) return Refuse(ctx, "no expand marker found");
  // Behind the marker; every record is read from its own offset.
  int32_t at = platform.DosSeek(archive.Get(), 0, SeekFrom::kCurrent);
  const int32_t end = platform.DosSeek(archive.Get(), 0, SeekFrom::kEnd);
  // A failed seek to the end becomes a bad offset, which the first pass of the loop refuses.
  if (end < 0) at = -1;
  std::set<std::string> found;
  for (;;) {
    CountedString header;
    if (at < 0 || platform.DosSeek(archive.Get(), at, SeekFrom::kStart) != at ||
        !ReadCountedString(platform, archive.Get(), header)) {
      return Refuse(ctx, "the archive ends without its end tag");
    }
    // The 1 is the length byte: a 15-character header at 5000 puts the data at 5016.
    at += 1 + static_cast<int32_t>(header.size());
    const ArchiveRecord record = ParseArchiveRecord(header);
    if (record.kind == RecordKind::kEndTag) break;
    if (record.kind != RecordKind::kEntry) {
      return Refuse(ctx, "damaged archive record: " + header);
    }
    // Subtracting avoids the overflow that at + length could have: at 5016 of 5100, up to 84 bytes
    // pass.
    if (record.length < 0 || record.length > end - at ||
        !DataIsReadable(platform, archive.Get(), record.length)) {
      return Refuse(ctx, "damaged archive entry: " + record.name);
    }
    at += record.length;
    found.insert(UpperText(record.name).str());
  }
  for (const CountedString& name : required) {
    if (found.count(UpperText(name).str()) == 0) {
      return Refuse(ctx, "missing archive entry: " + name);
    }
  }
  return true;
}

}  // namespace kld::archive
