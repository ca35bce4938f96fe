// Changes are made in RAM and then repeated in flash, in an order that survives a power cut at any point.
#include "firmware_core/runtime/variable_store.h"

#include "firmware_core/runtime/store_format.h"
#include "firmware_core/runtime/store_journal.h"

namespace lumvo::firmware_core::runtime {

void VariableStore::Open(Flash& flash, MutableBytes copy, std::span<uint32_t> links) {
  flash_ = &flash;
  copy_ = copy;
  links_ = links;
  Load();
}

Result<void> VariableStore::Write(const VariableKey& key, uint32_t attributes, Bytes data, bool append,
                                  const EFI_TIME& stamp) {
  TRY(Prepare());
  std::optional<Variable> old = log_.Find(key);
  if (old && !append && BytesEqual(old->data, data) && BytesEqual(BytesOf(old->stamp), BytesOf(stamp))) return {};
  Bytes head = old && append ? old->data : Bytes();
  const size_t size = Variable::RecordSize(key.name.size(), head.size() + data.size());
  if (size > log_.RoomAfterCompaction() + (old ? old->RecordSize() : 0)) return EFI_OUT_OF_RESOURCES;

  if (size <= log_.RoomAtEnd()) {
    if (old) log_.Retire(*old);
    return Persist(log_.Append(key, attributes, head, data, stamp), old);
  }
  if (old && !append) log_.Retire(*old);
  head = log_.CompactForExtending(key);
  state_ = FlashState::kNeedsRewrite;
  return Persist(log_.Append(key, attributes, head, data, stamp), std::nullopt);
}

Result<void> VariableStore::Delete(const VariableKey& key) {
  TRY(Prepare());
  const std::optional<Variable> old = log_.Find(key);
  if (!old) return EFI_NOT_FOUND;
  log_.Retire(*old);
  return Persist(std::nullopt, old);
}

void VariableStore::Load() {
  const bool finished = ReadStore(*flash_, copy_).has_value();
  const bool formatted = FindVariableArea(copy_).has_value();
  if (!formatted) FormatEmptyStore(copy_);
  log_.Attach(*FindVariableArea(copy_), links_);
  state_ = log_.Recover() && formatted ? FlashState::kInStep : FlashState::kNeedsRewrite;
  if (!finished) state_ = FlashState::kUnfinishedRewrite;
}

// While the spare half holds the only good store, no write may begin.
Result<void> VariableStore::Prepare() {
  if (state_ == FlashState::kUnfinishedRewrite) Load();
  return state_ == FlashState::kUnfinishedRewrite ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

size_t VariableStore::FlashOffsetOf(size_t log_offset) const {
  return AddressOf(log_.Used().data()) - AddressOf(copy_.data()) + log_offset;
}

// The first bytes, which make it a record, go last.
Result<void> VariableStore::ProgramRecord(const Variable& variable) {
  constexpr size_t kOpening = offsetof(StoredVariableHeader, Reserved);
  const size_t offset = FlashOffsetOf(variable.offset);
  const Bytes record = copy_.subspan(offset, variable.RecordSize());
  TRY(flash_->Program(offset + kOpening, record.subspan(kOpening)));
  return flash_->Program(offset, record.first(kOpening));
}

Result<void> VariableStore::Mirror(const std::optional<Variable>& added, const std::optional<Variable>& retired) {
  if (state_ == FlashState::kNeedsRewrite) return RewriteStore(*flash_, copy_.first(FlashOffsetOf(log_.Used().size())));
  if (added) TRY(ProgramRecord(*added));
  if (!retired) return {};
  const size_t state_offset = FlashOffsetOf(retired->offset) + offsetof(StoredVariableHeader, State);
  return flash_->Program(state_offset, copy_.subspan(state_offset, sizeof(StoredVariableState)));
}

Result<void> VariableStore::Persist(const std::optional<Variable>& added, const std::optional<Variable>& retired) {
  if (HasFlash() && !Mirror(added, retired)) {
    Load();
    return EFI_DEVICE_ERROR;
  }
  state_ = FlashState::kInStep;
  return {};
}

}  // namespace lumvo::firmware_core::runtime
