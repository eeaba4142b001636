// The whole archive walked once before a run changes anything: a setup file
// whose archive is not whole must not take the installed drivers away and
// then have nothing to put in their place.
#pragma once

#include <vector>

#include "run/RunContext.h"
#include "support/CountedString.h"

namespace kld::archive {

// True when the setup file's archive is whole: the marker found, every
// record known, every entry's length inside the file and its SZDD header (if
// it has one) whole and of a mode the expansion reads, the end tag reached,
// and an entry for every name of `required` (letter case ignored). Otherwise
// logs "  ERROR: " naming the first bad entry, records code 5 and is false.
[[nodiscard]] bool CheckArchive(run::RunContext& ctx,
                                const std::vector<CountedString>& required);

}  // namespace kld::archive
