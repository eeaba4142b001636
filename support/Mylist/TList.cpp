/*
 * Keeps untyped pointers in order and checks each index before using it; the blocks they point to
 * are not freed here, which is left to the caller.
 */
#include "support/Excpt.h"
#include "support/Mylist/Mylist.h"

namespace kld {

namespace {
void CheckIndex(int32_t index, int32_t limit) {
  if (index < 0 || index > limit) RaiseError("ListIndexError");
}
}  // namespace

void* TList::Get(int32_t index) const {
  CheckIndex(index, Count() - 1);
  return items_[static_cast<size_t>(index)];
}

void TList::Put(int32_t index, void* item) {
  CheckIndex(index, Count() - 1);
  items_[static_cast<size_t>(index)] = item;
}

int32_t TList::Add(void* item) {
  int32_t index = Count();
  Insert(index, item);
  return index;
}

void TList::Insert(int32_t index, void* item) {
  // Count() itself is accepted as an index, which is how Add appends.
  CheckIndex(index, Count());
  if (Count() == capacity_) Grow();
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int32_t index) {
  CheckIndex(index, Count() - 1);
  items_.erase(items_.begin() + index);
}

void TList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  capacity_ = 0;
}

void TList::Grow() {
  // Capacity runs 0, 4, 8, 16, 32 and on by 16; from 16368 the next step, 16384, passes
  // kMaxCapacity, so entry 16369 raises with the list unchanged.
  int32_t delta = capacity_ <= 4 ? 4 : capacity_ <= 8 ? 8 : 16;
  int32_t capacity = capacity_ + delta;
  if (capacity > kMaxCapacity) RaiseError("ListIndexError");
  items_.reserve(static_cast<size_t>(capacity));
  capacity_ = capacity;
}

}  // namespace kld
