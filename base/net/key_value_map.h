// An ordered map of pointer pairs, for the tokens and events that a network layer keeps: removing an item keeps its
// memory for the next, so that a busy map does not allocate.
#pragma once

#include "base/containers/function_view.h"
#include "base/containers/list.h"
#include "base/result/result.h"

namespace lumvo::inline base {

class KeyValueMap {
 public:
  struct Item : ListNode<> {
    void* key;
    void* value;
  };

  KeyValueMap() = default;
  KeyValueMap(const KeyValueMap&) = delete;
  KeyValueMap& operator=(const KeyValueMap&) = delete;
  ~KeyValueMap() { ClearKeyValueMap(); }

  size_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Appends at the end. Spare items are allocated kBatchSize at a time.
  Result<void> AppendKeyValuePair(void* key, void* value);

  // Calls visit for every item in order; visit may remove the item it is given, but no other. The first failure ends
  // the walk and is returned.
  Result<void> VisitKeyValuePairs(FunctionView<Result<void>(Item&)> visit);

  // The first item whose key is this, or null.
  Item* FindKey(const void* key) const;

  void RemoveKeyValuePair(Item& item);

  // Removes the first item and gives its key; null when the map is empty.
  void* TakeFirstKeyValuePair();

  // Frees every item, used and spare.
  void ClearKeyValueMap();

  static constexpr size_t kBatchSize = 64;

 private:
  struct BatchTag;
  struct Batch : ListNode<BatchTag> {
    Item items[kBatchSize];
  };

  List<Item> used_;
  List<Item> spare_;
  List<Batch, BatchTag> batches_;
  size_t count_ = 0;
};

}  // namespace lumvo::inline base
