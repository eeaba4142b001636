/*
 * Parses a setup file into a SetupView and turns what it finds wrong into printable messages.
 * ReadSetupFile walks the bytes once and keeps offsets into them, not copies of the data, so
 * DeclaredSize, EntryProblem and FindDamage must be given the same unchanged string together with
 * the view. Reading stops at the first layout problem but keeps the entries already found, and
 * FindDamage still checks those before it compares the IDs and looks for absent files.
 */
#include "tools/kldarc/SetupFile.h"

#include <set>

#include "archive/AppCheck.h"
#include "archive/Layout.h"
#include "install/FileTable.h"
#include "support/Text.h"
#include "szdd/Szdd.h"

namespace kld::kldarc {

namespace {

// The pointer borrows the string's storage and is good only while that string lives unmodified.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Offset(size_t at) { return " at offset " + std::to_string(at); }

}  // namespace

SetupView ReadSetupFile(const std::string& bytes) {
  SetupView view;
  const size_t size = bytes.size();
  // Done before the marker scan, so both IDs are filled in even when the layout turns out to be
  // broken. A file shorter than the ID line leaves both empty.
  if (size >= static_cast<size_t>(archive::kAppCheckLineLength)) {
    view.storedId = bytes.substr(size - archive::kAppCheckLineLength, 16);
    view.computedId = archive::AppCheckIdOfBytes(
                          Bytes(bytes), size - archive::kAppCheckLineLength,
                          archive::kAppCheckKey)
                          .str();
  }

  int k = 1;
  int32_t last =
      archive::ScanForMarker(archive::BuildExpandMarker(), Bytes(bytes),
                             static_cast<int32_t>(size), k);
  if (last < 0) {
    view.problem = "no expand marker found";
    return view;
  }
  view.markerFound = true;
  // The scan yields the index of the marker's last byte: a marker of n bytes starting at 1000
  // gives last = 999 + n, hence an image size of 1000.
  view.imageSize = static_cast<size_t>(last) + 1 - archive::kMarkerLength;

  size_t pos = static_cast<size_t>(last) + 1;
  while (true) {
    // The ID line where a record should stand: the end tag is missing.
    if (pos >= size ||
        (size >= static_cast<size_t>(archive::kAppCheckLineLength) &&
         pos == size - archive::kAppCheckLineLength)) {
      view.problem = "the archive ends without its end tag";
      return view;
    }
    size_t headerOffset = pos;
    // A length byte precedes each header. With pos 100 and length 20, the header fills 101 to 120
    // and pos moves to 121; an entry with 50 data bytes then puts the next length byte at 171.
    size_t length = static_cast<uint8_t>(bytes[pos]);
    if (pos + 1 + length > size) {
      view.problem = "record cut off by the end of the file" + Offset(pos);
      return view;
    }
    CountedString header(std::string_view(bytes).substr(pos + 1, length));
    pos += 1 + length;
    const archive::ArchiveRecord record = archive::ParseArchiveRecord(header);
    if (record.kind == archive::RecordKind::kEndTag) {
      view.endTagFound = true;
      view.endOffset = pos;
      break;
    }
    if (record.kind != archive::RecordKind::kEntry) {
      view.problem = "unknown record \"" + Printable(header.view()) + "\"" +
                     Offset(headerOffset);
      return view;
    }
    const int32_t dataLength = record.length;
    EntryView entry;
    entry.name = record.name.str();
    entry.headerOffset = headerOffset;
    entry.dataOffset = pos;
    // The sign is tested before the cast, which would turn a negative length into a huge one. The
    // subtraction cannot wrap, because the header check above keeps pos at or below size.
    if (dataLength < 0 || static_cast<size_t>(dataLength) > size - pos) {
      view.problem = "entry " + Printable(entry.name) + Offset(headerOffset) +
                     ": length " + std::to_string(dataLength) +
                     " does not fit in the file";
      return view;
    }
    entry.length = static_cast<size_t>(dataLength);
    pos += entry.length;
    // Only entries whose data lies wholly inside the file get here; the later functions index by
    // these offsets without checking again.
    view.entries.push_back(entry);
  }
  // An end tag finishing at offset 1000 requires a size of exactly 1018. Passing this test also
  // guarantees the two bytes that the CR LF comparison reads.
  if (view.endOffset + archive::kAppCheckLineLength != size) {
    view.problem = "the AppCheck ID line does not follow the end tag (" +
                   std::to_string(size - view.endOffset) +
                   " bytes behind it, expected 18)";
  } else if (bytes.compare(size - 2, 2, "\r\n") != 0) {
    view.problem = "the AppCheck ID line does not end in CR LF";
  }
  return view;
}

int64_t DeclaredSize(const std::string& bytes, const EntryView& entry) {
  szdd::Header header;
  if (!szdd::ReadHeader(Bytes(bytes) + entry.dataOffset, entry.length, header))
    return -1;
  return header.declaredLength;
}

std::string EntryProblem(const std::string& bytes, const EntryView& entry) {
  if (!archive::IsPlainFileName(entry.name)) {
    return "entry \"" + Printable(entry.name) +
           "\": not a plain file name, extraction refuses it";
  }
  std::vector<uint8_t> expanded;
  // The expansion is run in full only for its status; the output is dropped.
  switch (
      szdd::Expand(Bytes(bytes) + entry.dataOffset, entry.length, expanded)) {
    case szdd::ExpandStatus::kOk:
    case szdd::ExpandStatus::kNotSzdd:
      return "";
    case szdd::ExpandStatus::kBadHeader:
      return "entry " + Printable(entry.name) +
             " does not expand: its SZDD header is damaged";
    case szdd::ExpandStatus::kCutStream:
      return "entry " + Printable(entry.name) +
             " does not expand: its data ends before the " +
             std::to_string(DeclaredSize(bytes, entry)) + " bytes it declares";
  }
  return "entry " + Printable(entry.name) + " does not expand";
}

bool IdsAgree(const SetupView& view) {
  // Without the empty test, a file too short for an ID line would agree, since both IDs are then
  // empty.
  return !view.storedId.empty() && view.storedId == view.computedId;
}

std::vector<std::string> FindDamage(const std::string& bytes,
                                    const SetupView& view,
                                    std::vector<bool>* sound) {
  std::vector<std::string> damage;
  if (!view.problem.empty()) damage.push_back(view.problem);
  if (sound != nullptr) sound->assign(view.entries.size(), false);
  std::set<std::string> present;
  for (size_t i = 0; i < view.entries.size(); ++i) {
    const EntryView& entry = view.entries[i];
    std::string problem = EntryProblem(bytes, entry);
    if (!problem.empty()) damage.push_back(problem);
    if (sound != nullptr) (*sound)[i] = problem.empty();
    // Damaged entries count as present too, so they are not reported a second time as lacking.
    // Upper case on both sides makes the lookup ignore case.
    present.insert(UpperText(entry.name).str());
  }
  if (!IdsAgree(view)) {
    damage.push_back("the AppCheck ID does not match (stored \"" +
                     Printable(view.storedId) + "\", computed \"" +
                     view.computedId + "\")");
  }
  // What the archive lacks is known only when it was read to its end.
  if (view.endTagFound) {
    if (view.entries.empty()) {
      damage.push_back("the archive holds no entries");
    }
    std::string missing;
    int count = 0;
    // The bound is the last valid row, not the number of rows, hence <= here and + 1 in the
    // message.
    for (int row = 0; row <= install::kInstallFileTableHigh; ++row) {
      const char* name = install::kInstallFileTable[row].name;
      if (!present.count(UpperText(name).str())) {
        missing += (count++ ? ", " : "") + std::string(name);
      }
    }
    if (count) {
      damage.push_back("the archive lacks " + std::to_string(count) + " of " +
                       std::to_string(install::kInstallFileTableHigh + 1) +
                       " files of the install file table: " + missing);
    }
  }
  return damage;
}

std::string Printable(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed, so the range test and the shift need the unsigned value: byte 0xE4
    // gives digits 14 and 4, written \xE4.
    const uint8_t u = static_cast<uint8_t>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[u >> 4];
      out += kDigits[u & 15];
    }
  }
  return out;
}

}  // namespace kld::kldarc
