/*
 * Builds a setup file in memory from the inside out: counted records frame the entries,
 * ArchiveBody joins them between marker and end tag, and SetupFileBytes adds the image and the ID.
 */
#include "archive/ArchiveWriter.h"

#include "archive/AppCheck.h"
#include "archive/Layout.h"

namespace kld::archive {

std::string CountedRecord(const CountedString& text) {
  std::string record(1, static_cast<char>(text.size()));
  record += text.view();
  return record;
}

std::string EntryRecord(int32_t length, const CountedString& name) {
  return CountedRecord(EntryHeader(length, name));
}

std::string EndTagRecord() { return CountedRecord(kEndTagText); }

std::string ArchiveBody(const std::vector<ArchiveEntry>& entries) {
  std::string body = BuildExpandMarker();
  for (const ArchiveEntry& entry : entries) {
    body += EntryRecord(static_cast<int32_t>(entry.data.size()), entry.name);
    body.append(entry.data.begin(), entry.data.end());
  }
  body += EndTagRecord();
  return body;
}

std::string SetupFileBytes(const std::string& image,
                           const std::vector<ArchiveEntry>& entries) {
  std::string file = image + ArchiveBody(entries);
  // The ID is computed before it is appended, so it covers just the bytes in front of its own
  // line. Its 16 digits and the line end are the 18 bytes that ReadStoredAppCheckId steps back.
  CountedString id = AppCheckIdOfBytes(
      reinterpret_cast<const uint8_t*>(file.data()), file.size(), kAppCheckKey);
  file += id.view();
  file += "\r\n";
  return file;
}

}  // namespace kld::archive
