// The builder run ("compress"): the running program file + the archive of
// every payload file in ProgramDir + "data\" + the AppCheck ID, renamed to
// ProgramDir + "setupkld.exe".
#pragma once

#include "support/CountedString.h"
#include "support/RunContext.h"

namespace kld {

// The builder step; reports its outcome in a message box. Only Excpt is
// caught here.
void RunBuilder(RunContext& ctx);
// Writes ProgramDir + "temp.exe" from the program image to the end tag.
bool CompressList(RunContext& ctx);
// Compresses source into target (SZDD) and logs "  compress: ".
void CompressFile(RunContext& ctx, const CountedString& source,
                  const CountedString& target);

}  // namespace kld
