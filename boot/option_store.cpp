// Reads, adds and removes the load options of a kind, keeping the order variable in step with them.
#include "boot/option_store.h"

#include "boot/global_variables.h"

namespace lumvo::boot {
namespace {

constexpr TerminatedText kOrderVariables[] = {u"DriverOrder", u"SysPrepOrder", u"BootOrder"};

constexpr bool HasOrder(LoadOptionKind kind) { return std::to_underlying(kind) < std::size(kOrderVariables); }

// Any other failure may pass, and is no reason to lose the option.
constexpr bool MeansAbsentOrMalformed(EFI_STATUS failure) {
  return failure == EFI_NOT_FOUND || failure == EFI_INVALID_PARAMETER;
}

Result<Vector<LoadOptionRecord>> ReadOptions(LoadOptionKind kind, bool remove_bad_ones) {
  const OptionOrder order = TRY(ReadOptionOrder(kind));
  Vector<LoadOptionRecord> options;
  for (const uint16_t number : order) {
    if (auto option = ReadLoadOptionVariable(kind, number)) {
      TRY(options.Append(*std::move(option)));
    } else if (remove_bad_ones && MeansAbsentOrMalformed(option.error())) {
      Ignore(RemoveStoredLoadOption(number, kind));
    }
  }
  return options;
}

Result<bool> IsVariableAvailable(LoadOptionId id, const LoadOptionRecord* reusable) {
  const auto stored = ReadLoadOptionVariable(id.kind, id.number);
  if (stored) return reusable != nullptr && AreEqualLoadOptions(*stored, *reusable);
  if (!MeansAbsentOrMalformed(stored.error())) return stored.error();
  return stored.error() == EFI_NOT_FOUND;
}

}  // namespace

Result<OptionOrder> ReadOptionOrder(LoadOptionKind kind) {
  if (!HasOrder(kind)) return OptionOrder();
  auto variable = ReadGlobalVariableToPool(kOrderVariables[std::to_underlying(kind)]);
  if (variable.Status() == EFI_NOT_FOUND) return OptionOrder();
  TRY(variable.Status());
  const size_t count = variable->size() / sizeof(uint16_t);
  return OptionOrder::Adopt(reinterpret_cast<uint16_t*>(variable->Release()), count);
}

Result<void> WriteOptionOrder(LoadOptionKind kind, std::span<const uint16_t> order) {
  if (!HasOrder(kind)) return EFI_INVALID_PARAMETER;
  return WriteGlobalVariable(kOrderVariables[std::to_underlying(kind)], BytesOf(order));
}

Result<Vector<LoadOptionRecord>> ReadOrderedOptions(LoadOptionKind kind) { return ReadOptions(kind, false); }

Result<Vector<LoadOptionRecord>> ReadAllBootOptions() { return ReadOptions(LoadOptionKind::kBoot, true); }

Result<void> AppendLoadOption(LoadOptionRecord& record) {
  if (!HasOrder(record.kind) || record.number > kLoadOptionNumberUnassigned) return EFI_INVALID_PARAMETER;
  if (record.number == kLoadOptionNumberUnassigned) record.number = TRY(LowestUnusedOptionNumber(record.kind));
  const auto number = static_cast<uint16_t>(record.number);

  OptionOrder order = TRY(ReadOptionOrder(record.kind));
  if (order.Contains(number)) return EFI_ALREADY_STARTED;
  TRY(order.Append(number));
  TRY(WriteOptionOrder(record.kind, order));

  const Result<void> written = WriteLoadOptionVariable(record);
  if (!written) Ignore(RemoveStoredLoadOption(number, record.kind));
  return written;
}

Result<void> RemoveStoredLoadOption(uint16_t number, LoadOptionKind kind) {
  if (kind > LoadOptionKind::kPlatformRecovery) return EFI_INVALID_PARAMETER;
  OptionOrder order = TRY(ReadOptionOrder(kind));
  if (const uint16_t* entry = std::find(order.begin(), order.end(), number); entry != order.end()) {
    order.Erase(entry - order.begin());
    TRY(WriteOptionOrder(kind, order));
  }
  return DeleteVariable(NameOfLoadOption(kind, number), EFI_GLOBAL_VARIABLE);
}

Result<uint16_t> LowestUnusedOptionNumber(LoadOptionKind kind, const LoadOptionRecord* reusable) {
  OptionOrder taken = TRY(ReadOptionOrder(kind));
  if (const auto next = ReadBootNext(); next && kind == LoadOptionKind::kBoot) TRY(taken.Append(*next));
  for (size_t candidate = 0; candidate < kLoadOptionNumberUnassigned; ++candidate) {
    const auto number = static_cast<uint16_t>(candidate);
    if (!taken.Contains(number) && TRY(IsVariableAvailable({kind, number}, reusable))) return number;
  }
  return EFI_OUT_OF_RESOURCES;
}

}  // namespace lumvo::boot
