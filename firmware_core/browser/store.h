// The settings of one buffer or variable store while its form set is open: as the driver has them, and as edited.
#pragma once

#include "base/containers/list.h"
#include "base/hii/form_set.h"
#include "base/text/string.h"

namespace lumvo::firmware_core::browser {

// A nested call into an open form set works on the same stores, so they are kept in one list and counted.
class Store : public ListNode<> {
 public:
  class Use {
   public:
    explicit Use(Store& store) : store_(&store) { ++store.users_; }
    Use(Use&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    ~Use();

    Store* Get() const { return store_; }
    Store* operator->() const { return store_; }

   private:
    Store* store_;
  };

  static Result<Use> Acquire(EFI_HII_HANDLE list, EFI_HANDLE driver, const VarStore& declared);

  // The open store of that name that was acquired last, or null. What is not given matches any.
  static Store* Find(const EFI_GUID* guid, const CHAR16* name);

  MutableBytes edited() { return edited_; }
  MutableBytes saved() { return saved_; }
  bool loaded() const { return loaded_; }

  bool Differs(StoreRange range) const;
  bool Differs() const { return !BytesEqual(edited_, saved_); }

  // Asks the driver for its settings. Edits are kept, and of an edited field all bytes.
  Result<void> Load(std::span<const StoreRange> fields);

  // Hands the driver all of the edited settings.
  Result<void> Route();

  // Takes the edited settings for those that the driver has.
  void Accept();
  void Discard() { MemoryMove(edited_, saved_); }

 private:
  Result<Buffer> Extract() const;

  EFI_HII_HANDLE list_ = nullptr;
  EFI_GUID guid_{};
  String name_;
  String header_;
  Buffer edited_;
  Buffer saved_;
  size_t users_ = 0;
  bool loaded_ = false;
};

}  // namespace lumvo::firmware_core::browser
