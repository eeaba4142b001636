// Reads, writes and seeks of an open file at the position its handle keeps.
// The position lives in the handle, not in the descriptor: asking it or
// moving it costs no system call, and the data goes with pread and pwrite
// at it. A read-only handle reads ahead into a buffer of its own.
#pragma once

#include <cstdint>

#include "platform/host/FileTable.h"

namespace kld::host {

// DosRead's contract: up to count bytes at the position, fewer only at the
// end of the file; -1 when nothing could be read.
int32_t ReadAtPosition(OpenFile& file, void* buffer, int32_t count);

// DosWrite's contract: the bytes written at the position (fewer when the
// disk is full), -1 when nothing could be written.
int32_t WriteAtPosition(OpenFile& file, const void* buffer, int32_t count);

// DosSeek's contract (origin: SeekFrom): the new position, or -1.
int32_t MovePosition(OpenFile& file, int32_t offset, int origin);

}  // namespace kld::host
