// A log of variables and, for the non-volatile ones, the flash that follows it. Reads never touch the flash.
#pragma once

#include "firmware_core/runtime/flash.h"
#include "firmware_core/runtime/variable_log.h"

namespace lumvo::firmware_core::runtime {

class VariableStore {
 public:
  void OpenVolatile(MutableBytes area, std::span<uint32_t> links) { log_.Attach(area, links); }

  // The copy has kVariableStoreEnd bytes. A damaged store counts as empty, and is replaced at the first write. When the
  // flash cannot be written, changes live in the copy alone.
  void Open(Flash& flash, MutableBytes copy, std::span<uint32_t> links);

  const VariableLog& Log() const { return log_; }

  // After a failure of the flash, as after a power cut, the variable has its old or its new value.
  Result<void> Write(const VariableKey& key, uint32_t attributes, Bytes data, bool append, const EFI_TIME& stamp = {});
  Result<void> Delete(const VariableKey& key);

  // Lets the caller convert the store's views, and its pointer, to virtual addresses.
  void VisitViews(auto visit) {
    log_.VisitViews(visit);
    visit(copy_);
    visit(links_);
    visit(flash_);
  }

 private:
  enum class FlashState { kInStep, kNeedsRewrite, kUnfinishedRewrite };

  void Load();
  Result<void> Prepare();
  bool HasFlash() { return flash_ != nullptr && flash_->IsWritable(); }
  size_t FlashOffsetOf(size_t log_offset) const;
  Result<void> ProgramRecord(const Variable& variable);
  Result<void> Mirror(const std::optional<Variable>& added, const std::optional<Variable>& retired);
  Result<void> Persist(const std::optional<Variable>& added, const std::optional<Variable>& retired);

  VariableLog log_;
  Flash* flash_ = nullptr;
  MutableBytes copy_;
  std::span<uint32_t> links_;
  FlashState state_ = FlashState::kInStep;
};

}  // namespace lumvo::firmware_core::runtime
