// The key variables, the modes and the defaults over the two stores.
#include "firmware_core/runtime/key_variables.h"

#include "firmware_core/runtime/phase.h"
#include "firmware_core/security/key_writes.h"

namespace lumvo::firmware_core::runtime {
namespace {

using security::KeyVariable;
using security::ModeSwitch;

// The modes and the defaults are the service's own: volatile, for boot services and the operating system, read-only.
constexpr uint32_t kReadOnlyAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

constexpr CHAR16 kSetupModeName[] = u"SetupMode";
constexpr CHAR16 kSecureBootName[] = u"SecureBoot";

struct KeyDefault {
  KeyVariable variable;
  const CHAR16* name;
  const char* file;  // On the host.
};

constexpr KeyDefault kDefaults[] = {
    {KeyVariable::kPk, u"PKDefault", "opt/lumvo/PKDefault"},
    {KeyVariable::kKek, u"KEKDefault", "opt/lumvo/KEKDefault"},
    {KeyVariable::kDb, u"dbDefault", "opt/lumvo/dbDefault"},
    {KeyVariable::kDbx, u"dbxDefault", "opt/lumvo/dbxDefault"},
    {KeyVariable::kDbt, u"dbtDefault", "opt/lumvo/dbtDefault"},
};

// A default larger than this could never be copied into its key variable.
constexpr size_t kLargestDefault = kVariableStoreEnd;

VariableKey KeyOf(const CHAR16* name, const EFI_GUID& vendor) {
  return {TerminatedText(name).BytesWithTerminator(), vendor};
}

VariableKey KeyOf(KeyVariable variable) {
  switch (variable) {
    case KeyVariable::kPk: return KeyOf(u"PK", EFI_GLOBAL_VARIABLE);
    case KeyVariable::kKek: return KeyOf(u"KEK", EFI_GLOBAL_VARIABLE);
    case KeyVariable::kDb: return KeyOf(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID);
    case KeyVariable::kDbx: return KeyOf(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID);
    case KeyVariable::kDbt: return KeyOf(u"dbt", EFI_IMAGE_SECURITY_DATABASE_GUID);
  }
  __builtin_unreachable();
}

VariableKey KeyOf(ModeSwitch which) {
  return which == ModeSwitch::kCustomMode ? KeyOf(u"CustomMode", security::kCustomModeVendor)
                                          : KeyOf(u"SecureBootEnable", security::kSecureBootEnableVendor);
}

bool IsReadOnly(Text name, const EFI_GUID& vendor) {
  if (vendor != EFI_GLOBAL_VARIABLE) return false;
  if (name == kSetupModeName || name == kSecureBootName) return true;
  return std::ranges::any_of(kDefaults, [&](const KeyDefault& each) { return name == each.name; });
}

}  // namespace

Result<void> KeyVariables::Open(VariableStore& kept, VariableStore& fleeting) {
  kept_ = &kept;
  fleeting_ = &fleeting;
  modes_ = security::SecureBootModes::AtBootStart(kept.Log().Find(KeyOf(KeyVariable::kPk)).has_value(),
                                                  StoredSwitch(ModeSwitch::kSecureBootEnable));
  // No boot inherits unsigned key writes; the flash is written only when custom mode was left on. Should the flash
  // refuse, custom mode still does not apply in this boot, and the variables go on without it.
  custom_mode_kept_off_ = false;
  if (const auto custom_mode = StoredSwitch(ModeSwitch::kCustomMode);
      custom_mode && *custom_mode != security::SecureBootModes::kCustomModeAtBootStart) {
    custom_mode_kept_off_ = !WriteSwitch(ModeSwitch::kCustomMode, security::SecureBootModes::kCustomModeAtBootStart);
  }
  TRY(PublishModes());
  const uint8_t secure_boot = modes_.SecureBoot();
  return fleeting.Write(KeyOf(kSecureBootName, EFI_GLOBAL_VARIABLE), kReadOnlyAttributes, BytesOf(secure_boot), false);
}

Result<bool> KeyVariables::Intercept(const VariableKey& key, Text name, uint32_t attributes, Bytes data) {
  if (IsReadOnly(name, key.vendor)) return EFI_WRITE_PROTECTED;
  if (const auto variable = security::KeyVariableOf(name, key.vendor)) {
    TRY(WriteKey(*variable, key, name, attributes, data));
    return true;
  }
  if (security::ModeSwitchOf(name, key.vendor)) TRY(modes_.CheckSwitchWrite(attributes, data));
  return false;
}

Result<void> KeyVariables::WriteKey(KeyVariable variable, const VariableKey& key, Text name, uint32_t attributes,
                                    Bytes data) {
  if (!crypto_) return EFI_NOT_READY;
  const VariableLog& log = kept_->Log();
  const auto current = log.Find(key);
  const auto pk = log.Find(KeyOf(KeyVariable::kPk));
  const auto kek = log.Find(KeyOf(KeyVariable::kKek));
  const security::KeyWriteContext context{
      .current = current ? std::optional(security::StampedValue{current->data, current->stamp}) : std::nullopt,
      .pk = pk ? pk->data : Bytes(),
      .kek = kek ? kek->data : Bytes(),
      .custom_mode =
          !custom_mode_kept_off_ && security::CustomModeApplies(StoredSwitch(ModeSwitch::kCustomMode), AtRuntime())};
  const security::KeyWriteDecision decision =
      TRY(security::DecideKeyWrite({name, key.vendor, attributes, data}, context, *crypto_));

  switch (decision.action) {
    case security::KeyWriteAction::kKeep: return {};
    case security::KeyWriteAction::kDelete: TRY(kept_->Delete(key)); break;
    case security::KeyWriteAction::kWrite:
      // Before the PK: a power cut between the two leaves secure boot off, as the PK that is not there says.
      if (decision.enables_secure_boot) TRY(WriteSwitch(ModeSwitch::kSecureBootEnable, security::kModeOn));
      TRY(kept_->Write(key, security::kKeyAttributes, decision.value.View(), false, decision.stamp));
      break;
  }
  if (variable != KeyVariable::kPk) return {};
  modes_.PkChanged(decision.action == security::KeyWriteAction::kWrite);
  return PublishModes();
}

void KeyVariables::LoadDefaults(FunctionView<Result<Buffer>(AsciiText file)> read) {
  if (!crypto_) return;
  for (const KeyDefault& each : kDefaults) {
    const auto lists = read(AsciiText(each.file));
    if (!lists || lists->empty() || lists->size() > kLargestDefault) continue;
    if (!security::CheckKeyLists(each.variable, lists->View(), *crypto_)) continue;
    Ignore(fleeting_->Write(KeyOf(each.name, EFI_GLOBAL_VARIABLE), kReadOnlyAttributes, lists->View(), false));
  }
}

std::optional<uint8_t> KeyVariables::StoredSwitch(ModeSwitch which) const {
  const auto stored = kept_->Log().Find(KeyOf(which));
  if (!stored || stored->data.size() != 1) return std::nullopt;
  return stored->data[0];
}

Result<void> KeyVariables::WriteSwitch(ModeSwitch which, uint8_t value) {
  return kept_->Write(KeyOf(which), security::kModeSwitchAttributes, BytesOf(value), false);
}

Result<void> KeyVariables::PublishModes() {
  const uint8_t setup_mode = modes_.SetupMode();
  return fleeting_->Write(KeyOf(kSetupModeName, EFI_GLOBAL_VARIABLE), kReadOnlyAttributes, BytesOf(setup_mode), false);
}

}  // namespace lumvo::firmware_core::runtime
