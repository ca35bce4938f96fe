// Keeping notification functions out of a critical section.
#pragma once

#include "base/image/image.h"

namespace lumvo::inline base {

// Raises the task priority for a scope.
class [[nodiscard]] RaisedTpl {
 public:
  explicit RaisedTpl(EFI_TPL level) : previous_(BootServices().RaiseTPL(level)) {}
  RaisedTpl(const RaisedTpl&) = delete;
  RaisedTpl& operator=(const RaisedTpl&) = delete;
  ~RaisedTpl() { BootServices().RestoreTPL(previous_); }

  EFI_TPL Previous() const { return previous_; }

 private:
  EFI_TPL previous_;
};

inline EFI_TPL CurrentTpl() { return RaisedTpl(TPL_HIGH_LEVEL).Previous(); }

// A raised priority that also refuses its own holder, for code that can be entered again from a callback.
class TplLock {
 public:
  class [[nodiscard]] Held {
   public:
    explicit Held(TplLock& lock) : priority_(lock.level_), held_(lock.held_) { held_ = true; }
    ~Held() { held_ = false; }

   private:
    RaisedTpl priority_;
    bool& held_;
  };

  explicit constexpr TplLock(EFI_TPL level) : level_(level) {}

  // Holds the lock as long as the result lives. If it is held already: EFI_ACCESS_DENIED, and the priority stays.
  Result<Held> TryAcquireTplLock() {
    if (held_) return EFI_ACCESS_DENIED;
    return Result<Held>(std::in_place, *this);
  }

 private:
  EFI_TPL level_;
  bool held_ = false;
};

}  // namespace lumvo::inline base
