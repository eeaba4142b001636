#include "archive/Layout.h"

#include <cstring>
#include <string>
#include <string_view>

#include "archive/MarkerConstants.h"
#include "support/DeviceNames.h"
#include "support/Fields.h"
#include "support/Numbers.h"
#include "support/Text.h"

namespace kld::archive {

std::string BuildExpandMarker() {
  // Read through volatile so that the compiler cannot fold the XOR into
  // constant marker bytes in the program image.
  const volatile uint8_t* first = kMarkerConstantA;
  const volatile uint8_t* second = kMarkerConstantB;
  std::string marker;
  for (size_t i = 0; i < sizeof(kMarkerConstantA); ++i) {
    marker += static_cast<char>(second[i] ^ first[i]);
  }
  return marker;
}

int32_t ScanForMarker(const std::string& marker, const uint8_t* bytes,
                      int32_t n, int& k) {
  const int length = static_cast<int>(marker.size());
  const uint8_t first = static_cast<uint8_t>(marker[0]);
  for (int32_t j = 0; j < n; ++j) {
    if (k == 1) {
      // Nothing matched yet: only the marker's first byte starts a match,
      // and the whole setup file is scanned, so jump to the next one.
      const void* next = std::memchr(bytes + j, first, n - j);
      if (next == nullptr) return -1;
      j = static_cast<int32_t>(static_cast<const uint8_t*>(next) - bytes);
    }
    if (bytes[j] != static_cast<uint8_t>(marker[k - 1])) {
      k = 1;
    } else if (k == length) {
      return j;
    } else {
      ++k;
    }
  }
  return -1;
}

// Here rather than beside the extraction so that tools can check names
// without the setup log.
bool IsPlainFileName(const CountedString& name) {
  // ".", ".." and their longer relatives name a directory, not a file.
  if (name.view().find_first_not_of('.') == std::string_view::npos) {
    return false;
  }
  for (char c : name.view()) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return false;
    // A directory part or a drive, and what Windows refuses in a name or
    // takes as a wildcard.
    if (std::string_view("\\/:<>\"|?*").find(c) != std::string_view::npos)
      return false;
  }
  // Windows drops a trailing dot or blank: "IF.DLL." would be IF.DLL there
  // and another file on the host.
  if (name.back() == '.' || name.back() == ' ') return false;
  return !IsDeviceName(name.view());
}

CountedString EntryHeader(int32_t length, const CountedString& name) {
  return CountedString(kEntryTagText) + "," + NumberText(length, 0) + "," +
         name;
}

ArchiveRecord ParseArchiveRecord(const CountedString& header) {
  ArchiveRecord record;
  const CountedString tag = FieldUpper(0, header);
  if (tag == UpperText(kEndTagText)) {
    record.kind = RecordKind::kEndTag;
  } else if (tag == UpperText(kEntryTagText)) {
    record.kind = RecordKind::kEntry;
    record.length = FieldNumber(1, header);
    record.name = FieldText(2, header);
  }
  return record;
}

}  // namespace kld::archive
