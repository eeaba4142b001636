// A setup file read once, and everything a run asks of it before trusting
// it: the digest against its stored ID and the walk of its archive, over
// the same bytes in memory. The bytes are kept, so that placing the file
// writes what was judged without reading it again.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/ArchiveCheck.h"
#include "platform/Platform.h"
#include "support/CountedString.h"
#include "support/RawBytes.h"

namespace kld::archive {

struct SetupFileScan {
  bool read = false;      // opened and read to its end
  bool idAgrees = false;  // it carries the ID of the bytes in front of it
  ArchiveWalk walk;       // of what was read
  RawBytes bytes;
};

// Reads the file whole (ReadSetupFileBytes) and judges it.
SetupFileScan ScanSetupFile(Platform& platform, const CountedString& path);

}  // namespace kld::archive
