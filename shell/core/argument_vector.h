// Arguments in the form that the shell parameters protocol hands them out in.
#pragma once

#include "base/text/string.h"
#include "uefi/protocol/shell_parameters.h"

namespace lumvo::shell::core {

// Puts arguments into a parameters instance for as long as it lives, and then the earlier ones back.
class ArgumentVector {
 public:
  explicit ArgumentVector(EFI_SHELL_PARAMETERS_PROTOCOL& parameters)
      : parameters_(parameters), earlier_(parameters.Argv, parameters.Argc) {}
  ArgumentVector(const ArgumentVector&) = delete;
  ~ArgumentVector() { Publish(earlier_); }

  Result<void> Set(Vector<String> arguments) {
    arguments_ = std::move(arguments);
    for (const String& argument : arguments_) TRY(pointers_.Append(const_cast<CHAR16*>(argument.CString())));
    Publish(pointers_);
    return {};
  }

  std::span<const String> Arguments() const { return arguments_; }

 private:
  void Publish(std::span<CHAR16*> pointers) {
    parameters_.Argv = pointers.data();
    parameters_.Argc = pointers.size();
  }

  EFI_SHELL_PARAMETERS_PROTOCOL& parameters_;
  std::span<CHAR16*> earlier_;
  Vector<String> arguments_;
  Vector<CHAR16*> pointers_;
};

}  // namespace lumvo::shell::core
