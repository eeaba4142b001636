// Line edits on a line list by text match (letter case ignored).
#pragma once

#include "support/CountedString.h"
#include "support/Mylist/Mylist.h"

namespace kld::integration {

void RemoveLinesContaining(TStringList& list, const CountedString& text);
void InsertAfterLinesContaining(TStringList& list, const CountedString& text,
                                const CountedString& newLine);

}  // namespace kld::integration
