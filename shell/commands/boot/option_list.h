// The boot options or the driver options, in their order, and the changes that bcfg makes to them.
#pragma once

#include "boot/option_store.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::boot {

using lumvo::boot::LoadOptionKind;

// Positions count from 0; all but that of a new option are known to lie in the list. Every failure is reported.
class OptionList {
 public:
  static Result<OptionList> Read(const Invocation& call, LoadOptionKind kind);

  LoadOptionKind Kind() const { return kind_; }
  size_t Count() const { return order_.size(); }
  uint16_t NumberAt(size_t position) const { return order_[position]; }
  lumvo::boot::LoadOptionName NameAt(size_t position) const { return NameOfLoadOption(kind_, NumberAt(position)); }

  Result<void> Dump(bool with_data) const;

  // A position beyond the end is the end.
  Result<void> Add(size_t position, Text description, DevicePathView path);
  Result<void> Remove(size_t position);
  Result<void> Move(size_t from, size_t to);

  // Each leaves the rest of the option as it is.
  Result<void> ReplaceDescription(size_t position, Text description) const;
  Result<void> ReplacePath(size_t position, DevicePath path) const;
  Result<void> ReplaceData(size_t position, Bytes data) const;

 private:
  OptionList(const Invocation& call, LoadOptionKind kind, lumvo::boot::OptionOrder order)
      : call_(call), kind_(kind), order_(std::move(order)) {}

  Result<void> DumpOption(size_t position, bool with_data) const;
  Result<lumvo::boot::LoadOptionRecord> ReadRecord(size_t position) const;
  Result<void> WriteRecord(const lumvo::boot::LoadOptionRecord& record) const;
  Result<void> WriteOrder() const;

  const Invocation& call_;
  LoadOptionKind kind_;
  lumvo::boot::OptionOrder order_;
};

}  // namespace lumvo::shell::commands::boot
