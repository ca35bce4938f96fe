// Loops over the lists in the browser's records.
#pragma once

#include "base/hii/opcode.h"
#include "uefi/lumvo/form_presenter.h"

namespace lumvo::setup::presenter {

template <class Record>
class LinkedRecords {
 public:
  class Iterator {
   public:
    explicit Iterator(const LIST_ENTRY* link) : link_(link) {}

    Record& operator*() const { return *PointerAt<Record>(AddressOf(link_) - offsetof(Record, Link)); }
    void operator++() { link_ = link_->ForwardLink; }
    bool operator==(const Iterator&) const = default;

   private:
    const LIST_ENTRY* link_;
  };

  explicit LinkedRecords(const LIST_ENTRY& head) : head_(&head) {}

  Iterator begin() const { return Iterator(head_->ForwardLink); }
  Iterator end() const { return Iterator(head_); }
  bool empty() const { return begin() == end(); }
  Record& front() const { return *begin(); }

  int Count() const {
    int count = 0;
    for (Iterator record = begin(); record != end(); ++record) ++count;
    return count;
  }

 private:
  const LIST_ENTRY* head_;
};

using Statements = LinkedRecords<DisplayedStatement>;

inline auto OptionsOf(const DisplayedStatement& statement) {
  return LinkedRecords<const DisplayedOption>(statement.Options);
}
inline auto HotKeysOf(const DisplayedForm& form) { return LinkedRecords<const FormHotKey>(form.HotKeys); }

inline Opcode OpcodeOf(const DisplayedStatement& statement) { return Opcode(statement.Opcode); }
inline Opcode OpcodeOf(const DisplayedOption& option) { return Opcode(option.Opcode); }

inline bool IsDateOrTime(Opcode opcode) { return opcode.IsAnyOf({EFI_IFR_DATE_OP, EFI_IFR_TIME_OP}); }

inline MutableBytes BufferOf(const StatementValue& value) {
  return MutableBytesAt(value.Buffer, value.Buffer == nullptr ? 0 : value.BufferLength);
}

}  // namespace lumvo::setup::presenter
