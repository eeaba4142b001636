#include "integration/LineEdits.h"

#include "support/Text.h"

namespace kld::integration {

namespace {

bool LineContains(const TStringList& list, int32_t index,
                  const CountedString& upperText) {
  return TextPosition(upperText, UpperText(list.Get(index))) > 0;
}

}  // namespace

void RemoveLinesContaining(TStringList& list, const CountedString& text) {
  const CountedString upper = UpperText(text);
  // From the end, so that a deletion does not shift the lines still ahead.
  for (int32_t i = list.Count() - 1; i >= 0; --i) {
    if (LineContains(list, i, upper)) list.Delete(i);
  }
}

void InsertAfterLinesContaining(TStringList& list, const CountedString& text,
                                const CountedString& newLine) {
  const CountedString upper = UpperText(text);
  // The bound is taken once: lines pushed down past it by insertions are not
  // looked at, and an inserted line is the next one looked at.
  const int32_t count = list.Count();
  for (int32_t i = 0; i < count; ++i) {
    if (LineContains(list, i, upper)) list.Insert(i + 1, newLine);
  }
}

}  // namespace kld::integration
