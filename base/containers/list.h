// Doubly linked lists through the standard's LIST_ENTRY: the bare operations, for lists that cross an image's edge, and
// a typed list for objects that must not move and must not allocate to be listed.
#pragma once

#include <iterator>

#include "uefi/types.h"

namespace lumvo::inline base {

constexpr void InitializeList(LIST_ENTRY& head) { head.ForwardLink = head.BackLink = &head; }
constexpr bool IsListEmpty(const LIST_ENTRY& head) { return head.ForwardLink == &head; }
constexpr LIST_ENTRY* ListNodeAfter(const LIST_ENTRY& node) { return node.ForwardLink; }
constexpr LIST_ENTRY* ListNodeBefore(const LIST_ENTRY& node) { return node.BackLink; }

// In front of the head is the list's end.
constexpr void InsertListNodeBefore(LIST_ENTRY& place, LIST_ENTRY& node) {
  node.ForwardLink = &place;
  node.BackLink = place.BackLink;
  place.BackLink->ForwardLink = &node;
  place.BackLink = &node;
}

// Gives the node that followed. The node's own links stay as they were.
constexpr LIST_ENTRY* UnlinkListNode(LIST_ENTRY& node) {
  node.ForwardLink->BackLink = node.BackLink;
  node.BackLink->ForwardLink = node.ForwardLink;
  return node.ForwardLink;
}

// Swaps the places of two distinct nodes of one list.
constexpr void ExchangeListNodes(LIST_ENTRY& first, LIST_ENTRY& second) {
  LIST_ENTRY first_place{};
  InsertListNodeBefore(first, first_place);
  UnlinkListNode(first);
  InsertListNodeBefore(second, first);
  UnlinkListNode(second);
  InsertListNodeBefore(first_place, second);
  UnlinkListNode(first_place);
}

// The base of an object that can be in a List; with different tags, in several at once. It leaves its list when it
// dies.
template <class Tag = void>
class ListNode : private LIST_ENTRY {
 public:
  constexpr ListNode() : LIST_ENTRY{} {}
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  constexpr ~ListNode() { Unlink(); }

  constexpr bool IsLinked() const { return ForwardLink != nullptr; }

  constexpr void Unlink() {
    if (IsLinked()) UnlinkListNode(*this);
    ForwardLink = BackLink = nullptr;
  }

 private:
  template <class, class>
  friend class List;
};

// Does not own its objects. A loop may unlink or destroy the object that it is at, but not the one after it.
template <class T, class Tag = void>
class List {
  using Node = ListNode<Tag>;

 public:
  class Iterator {
   public:
    using value_type = T;
    using difference_type = ptrdiff_t;

    constexpr Iterator() = default;
    explicit constexpr Iterator(const LIST_ENTRY* link) : link_(link), next_(link->ForwardLink) {}

    constexpr T& operator*() const { return ObjectOf(link_); }
    constexpr T* operator->() const { return &ObjectOf(link_); }
    constexpr Iterator& operator++() { return *this = Iterator(next_); }
    constexpr Iterator operator++(int) {
      const Iterator before = *this;
      ++*this;
      return before;
    }
    constexpr bool operator==(const Iterator& other) const { return link_ == other.link_; }

   private:
    const LIST_ENTRY* link_ = nullptr;
    const LIST_ENTRY* next_ = nullptr;
  };

  constexpr List() : head_{&head_, &head_} {}
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  constexpr ~List() {
    while (!empty()) static_cast<Node*>(head_.ForwardLink)->Unlink();
  }

  constexpr Iterator begin() const { return Iterator(head_.ForwardLink); }
  constexpr Iterator end() const { return Iterator(&head_); }
  constexpr bool empty() const { return IsListEmpty(head_); }

  // Each gives null at the list's end.
  constexpr T* First() const { return ObjectOrNull(ListNodeAfter(head_)); }
  constexpr T* Last() const { return ObjectOrNull(ListNodeBefore(head_)); }
  constexpr T* After(const Node& node) const { return ObjectOrNull(ListNodeAfter(node)); }
  constexpr T* Before(const Node& node) const { return ObjectOrNull(ListNodeBefore(node)); }

  // The first object that the test accepts, or null.
  constexpr T* FindIf(auto test) const {
    for (T& object : *this) {
      if (test(object)) return &object;
    }
    return nullptr;
  }

  // An object that is in a list already leaves that first. A null place is the list's end.
  constexpr void InsertBefore(Node* place, Node& node) {
    if (place == &node) return;
    node.Unlink();
    InsertListNodeBefore(place == nullptr ? head_ : *static_cast<LIST_ENTRY*>(place), node);
  }
  constexpr void PushBack(Node& node) { InsertBefore(nullptr, node); }
  constexpr void PushFront(Node& node) { InsertBefore(First(), node); }

  constexpr void Remove(Node& node) { node.Unlink(); }

  constexpr T* PopFront() {
    T* first = First();
    if (first != nullptr) Remove(*first);
    return first;
  }

 private:
  static constexpr T& ObjectOf(const LIST_ENTRY* link) {
    return static_cast<T&>(*static_cast<Node*>(const_cast<LIST_ENTRY*>(link)));
  }
  constexpr T* ObjectOrNull(const LIST_ENTRY* link) const { return link == &head_ ? nullptr : &ObjectOf(link); }

  LIST_ENTRY head_;
};

}  // namespace lumvo::inline base
