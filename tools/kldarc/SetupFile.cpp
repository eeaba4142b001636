#include "tools/kldarc/SetupFile.h"

#include <fstream>
#include <iterator>

#include "archive/AppCheck.h"
#include "archive/Layout.h"
#include "szdd/Szdd.h"

namespace kld::kldarc {

namespace {

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Offset(size_t at) { return " at offset " + std::to_string(at); }

}  // namespace

SetupView ReadSetupFile(const std::string& bytes) {
  SetupView view;
  const size_t size = bytes.size();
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
      view.problem =
          "unknown record \"" + header.str() + "\"" + Offset(headerOffset);
      return view;
    }
    const int32_t dataLength = record.length;
    EntryView entry;
    entry.name = record.name.str();
    entry.headerOffset = headerOffset;
    entry.dataOffset = pos;
    if (dataLength < 0 || static_cast<size_t>(dataLength) > size - pos) {
      view.problem = "entry " + entry.name + Offset(headerOffset) +
                     ": length " + std::to_string(dataLength) +
                     " does not fit in the file";
      return view;
    }
    entry.length = static_cast<size_t>(dataLength);
    pos += entry.length;
    view.entries.push_back(entry);
  }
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

bool ReadHostFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace kld::kldarc
