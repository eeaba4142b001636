// The builder run ("compress"): the running program file + the archive of
// every payload file in ProgramDir + "data\" + the AppCheck ID, renamed to
// ProgramDir + "setupkld.exe".
#pragma once

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::setup {

// The builder step; reports its outcome in a message box and returns
// whether the setup file was made. Only Excpt is caught here.
bool RunBuilder(run::RunContext& ctx);
// Writes ProgramDir + "temp.exe" from the program image to the end tag.
[[nodiscard]] bool CompressList(run::RunContext& ctx);
// Compresses source into target (SZDD) and logs "  compress: ".
// False when the compressed file could not be written whole.
[[nodiscard]] bool CompressFile(run::RunContext& ctx,
                                const CountedString& source,
                                const CountedString& target);

}  // namespace kld::setup
