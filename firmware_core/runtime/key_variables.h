// Secure boot in the variable service: the signed writes of PK, KEK, db, dbx and dbt, the modes that follow the PK,
// the two switches and their lock, and the read-only defaults that the host hands in. It sees each write before the
// ordinary rules do.
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/crypto/service/crypto_service.h"
#include "base/text/text.h"
#include "firmware_core/runtime/variable_store.h"
#include "firmware_core/security/modes.h"
#include "firmware_core/security/signature_lists.h"

namespace lumvo::firmware_core::runtime {

class KeyVariables {
 public:
  // At each boot's start, once the stores are open: the modes from the stored PK and "SecureBootEnable", and
  // "CustomMode" back to 0.
  Result<void> Open(VariableStore& kept, VariableStore& fleeting);

  // True when the write was the service's to handle, and was handled; false when the ordinary rules go on with it.
  Result<bool> Intercept(const VariableKey& key, Text name, uint32_t attributes, Bytes data);

  // Signed writes wait for the crypto driver: until it is there they get EFI_NOT_READY.
  void UseCrypto(const crypto::CryptoService& crypto) { crypto_ = crypto; }
  bool HasCrypto() const { return crypto_.has_value(); }

  // Reads each default from the host by its file name; one that is absent or not well formed is left out.
  void LoadDefaults(FunctionView<Result<Buffer>(AsciiText file)> read);

  void LockSwitches() { modes_.OutsideImageStarts(); }

  const security::SecureBootModes& Modes() const { return modes_; }

  // Lets the caller convert its pointers to virtual addresses.
  void VisitViews(auto visit) {
    visit(kept_);
    visit(fleeting_);
    if (crypto_) visit(crypto_->Protocol());
  }

 private:
  Result<void> WriteKey(security::KeyVariable variable, const VariableKey& key, Text name, uint32_t attributes,
                        Bytes data);
  std::optional<uint8_t> StoredSwitch(security::ModeSwitch which) const;
  Result<void> WriteSwitch(security::ModeSwitch which, uint8_t value);
  Result<void> PublishModes();

  VariableStore* kept_ = nullptr;
  VariableStore* fleeting_ = nullptr;
  security::SecureBootModes modes_;
  bool custom_mode_kept_off_ = false;  // The flash would not take "CustomMode" back to 0 at this boot's start.
  std::optional<crypto::CryptoService> crypto_;
};

}  // namespace lumvo::firmware_core::runtime
