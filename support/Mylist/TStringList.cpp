/*
 * Stores text lines as heap strings whose pointers sit in a TList, which does not free them, so
 * code that drops an entry must also delete its string. Loading and saving open a file stream and
 * hand it to the inherited stream methods. The replacing save writes a neighbouring file first and
 * swaps it in only after that stream has been destroyed.
 */
#include <memory>
#include <string>

#include "support/Excpt.h"
#include "support/FileHelpers.h"
#include "support/Mylist/Mylist.h"

namespace kld {

namespace {

// Each line lives in its own heap block, owned through the list's entries.
std::string* LineAt(const TList& lines, int32_t index) {
  return static_cast<std::string*>(lines.Get(index));
}

}  // namespace

TStringList::~TStringList() { Clear(); }

CountedString TStringList::Get(int32_t index) const {
  return CountedString(*LineAt(lines_, index));
}

int32_t TStringList::Count() const { return lines_.Count(); }

void TStringList::Put(int32_t index, const CountedString& text) {
  std::string* line = LineAt(lines_, index);
  *line = text.str();
  line->shrink_to_fit();
}

int32_t TStringList::Add(const CountedString& text) {
  int32_t index = Count();
  Insert(index, text);
  return index;
}

void TStringList::Clear() {
  for (int32_t i = 0; i < lines_.Count(); ++i) delete LineAt(lines_, i);
  lines_.Clear();
}

void TStringList::Delete(int32_t index) {
  // LineAt checks the index before ownership is taken; the string is freed on return, after its
  // entry has gone.
  std::unique_ptr<std::string> line(LineAt(lines_, index));
  lines_.Delete(index);
}

void TStringList::Insert(int32_t index, const CountedString& text) {
  auto line = std::make_unique<std::string>(text.str());
  // This raises on a bad index or a full list; until release the unique_ptr still owns the string
  // and frees it then.
  lines_.Insert(index, line.get());
  line.release();
}

void TStringList::LoadFromFile(Platform& platform, const CountedString& path) {
  TFileStream stream(platform, path, DosMode::kReadOnly);
  LoadFromStream(stream);
}

void TStringList::SaveToFile(Platform& platform, const CountedString& path) {
  TFileStream stream(platform, path, TFileStream::kCreate);
  SaveToStream(stream);
}

void TStringList::SaveToFileReplacing(Platform& platform,
                                      const CountedString& path) {
  // The back() and size() - 1 below need a path that is not empty.
  if (path.empty()) RaiseError("CreateError");
  if (!LoadedWhole()) RaiseError("ReadError");
  // A.TXT is written as A.TX$, and A.TX$ as A.TX~, so the work name differs from the target.
  char mark = path.back() == '$' ? '~' : '$';
  CountedString temp = path.Cut(path.size() - 1);
  temp += mark;
  try {
    SaveToFile(platform, temp);
  } catch (const Excpt&) {
    // Clearing up after a failure that is raised anyway.
    static_cast<void>(FileRemove(platform, temp));
    throw;
  }
  std::string oemTemp, oemPath;
  if (!OemPath(platform, temp, oemTemp) || !OemPath(platform, path, oemPath) ||
      !platform.DosReplace(oemTemp, oemPath)) {
    // Clearing up after a failure that is raised anyway.
    static_cast<void>(FileRemove(platform, temp));
    RaiseError("CreateError");
  }
}

}  // namespace kld
