// The stored load options of a kind, and the variable that gives their order.
#pragma once

#include "boot/load_option.h"

namespace lumvo::boot {

using OptionOrder = Vector<uint16_t>;

// Empty when there is no such variable, as there never is for platform recovery.
Result<OptionOrder> ReadOptionOrder(LoadOptionKind kind);
Result<void> WriteOptionOrder(LoadOptionKind kind, std::span<const uint16_t> order);

// The options that can be read, in their order. Nothing is changed.
Result<Vector<LoadOptionRecord>> ReadOrderedOptions(LoadOptionKind kind);

// The same for boot options, but one that is absent or malformed is also removed for good.
Result<Vector<LoadOptionRecord>> ReadAllBootOptions();

// Stores the option at the end of the order, first giving it a number if it has none. EFI_ALREADY_STARTED when the
// order has that number.
Result<void> AppendLoadOption(LoadOptionRecord& record);

// Removes the number's first entry from the order, and then the variable.
Result<void> RemoveStoredLoadOption(uint16_t number, LoadOptionKind kind);

// The lowest number that is neither in the order, nor the next boot's, nor a variable's. A variable that holds the
// equal of `reusable` does not count.
Result<uint16_t> LowestUnusedOptionNumber(LoadOptionKind kind, const LoadOptionRecord* reusable = nullptr);

}  // namespace lumvo::boot
