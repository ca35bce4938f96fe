// The key-value map's items, kept on a used and a spare list and allocated in batches.
#include "base/net/key_value_map.h"

#include <new>

#include "base/memory/pool.h"

namespace lumvo::inline base {

Result<void> KeyValueMap::AppendKeyValuePair(void* key, void* value) {
  if (spare_.empty()) {
    void* memory = PoolAlloc(sizeof(Batch));
    if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
    auto* batch = new (memory) Batch;
    batches_.PushBack(*batch);
    for (Item& item : batch->items) spare_.PushBack(item);
  }
  Item& item = *spare_.PopFront();
  item.key = key;
  item.value = value;
  used_.PushBack(item);
  ++count_;
  return {};
}

Result<void> KeyValueMap::VisitKeyValuePairs(FunctionView<Result<void>(Item&)> visit) {
  for (Item& item : used_) TRY(visit(item));
  return {};
}

KeyValueMap::Item* KeyValueMap::FindKey(const void* key) const {
  return used_.FindIf([key](const Item& item) { return item.key == key; });
}

void KeyValueMap::RemoveKeyValuePair(Item& item) {
  spare_.PushBack(item);
  --count_;
}

void* KeyValueMap::TakeFirstKeyValuePair() {
  Item* first = used_.First();
  if (first == nullptr) return nullptr;
  RemoveKeyValuePair(*first);
  return first->key;
}

void KeyValueMap::ClearKeyValueMap() {
  while (used_.PopFront() != nullptr) {
  }
  while (spare_.PopFront() != nullptr) {
  }
  while (Batch* batch = batches_.PopFront()) {
    batch->~Batch();
    PoolRelease(batch);
  }
  count_ = 0;
}

}  // namespace lumvo::inline base
