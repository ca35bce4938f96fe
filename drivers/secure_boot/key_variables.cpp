// Writes the key variables and the switches of the secure-boot modes through the runtime services.
#include "drivers/secure_boot/key_variables.h"

#include "base/services/variable.h"
#include "drivers/secure_boot/configuration.h"
#include "uefi/protocol/other_guids.h"

namespace lumvo::drivers::secure_boot {
namespace {

struct KeyVariable {
  TerminatedText name;
  const EFI_GUID& vendor;
  TerminatedText default_name;
};

constexpr KeyVariable kDb{kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbDefault"};
constexpr KeyVariable kDbx{kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbxDefault"};
constexpr KeyVariable kDbt{kDbtName, EFI_IMAGE_SECURITY_DATABASE_GUID, u"dbtDefault"};
constexpr KeyVariable kKek{kKekName, EFI_GLOBAL_VARIABLE, u"KEKDefault"};
constexpr KeyVariable kPk{kPkName, EFI_GLOBAL_VARIABLE, u"PKDefault"};

Result<void> CopyDefault(const KeyVariable& key) {
  return CopyDefaultKeyVariable(key.name, key.default_name, key.vendor);
}

// A deletion that finds nothing deleted is as good as one that deletes.
Result<void> DeleteKey(const KeyVariable& key) {
  const Result<void> deleted = &key == &kPk ? DeletePkVariable() : DeleteAuthVariable(key.name, key.vendor);
  return deleted.Status() == EFI_NOT_FOUND ? Result<void>() : deleted;
}

// Takes away the keys that a failed reset enrolled, newest first, and leaves custom mode.
Result<void> UndoReset(std::initializer_list<const KeyVariable*> enrolled, EFI_STATUS failure) {
  for (const KeyVariable* key : enrolled) Ignore(DeleteAuthVariable(key->name, key->vendor));
  Ignore(SetCustomMode(kStandardSecureBootMode));
  return failure;
}

}  // namespace

Result<void> WriteSecureBootEnable(uint8_t value) {
  return WriteVariable(kSecureBootEnableName, SecureBootEnableVendorGuid, kSwitchAttributes, BytesOf(value));
}

Result<void> SetCustomMode(uint8_t value) {
  return WriteVariable(kCustomModeName, CustomModeVendorGuid, kSwitchAttributes, BytesOf(value));
}

Result<uint8_t> ReadModeByte(TerminatedText name, const EFI_GUID& vendor) {
  return ReadVariable<uint8_t>(name, vendor);
}

Result<EFI_TIME> CurrentAuthTimestamp() {
  // The clock may not be up yet. Its protocol has no interface: being there is all that it says.
  void* clock = nullptr;
  TRY(BootServices().LocateProtocol(&EFI_REAL_TIME_CLOCK_ARCH_PROTOCOL_GUID, nullptr, &clock));
  EFI_TIME time{};
  TRY(RuntimeServices().GetTime(&time, nullptr));
  time.Pad1 = 0;
  time.Nanosecond = 0;
  time.TimeZone = 0;
  time.Daylight = 0;
  time.Pad2 = 0;
  return time;
}

Result<Buffer> BuildTimeBasedAuthHeader(Bytes payload, const EFI_TIME& stamp) {
  const EFI_VARIABLE_AUTHENTICATION_2 header{.TimeStamp = stamp,
                                             .AuthInfo = {.Hdr = {.dwLength = sizeof(WIN_CERTIFICATE_UEFI_GUID),
                                                                  .wRevision = WIN_CERT_REVISION_2_0,
                                                                  .wCertificateType = WIN_CERT_TYPE_EFI_GUID},
                                                          .CertType = EFI_CERT_TYPE_PKCS7_GUID}};
  return BufferBuilder().Write(header).WriteBytes(payload).Finish();
}

Result<void> AppendOrCreateKeyVariable(TerminatedText name, const EFI_GUID& vendor, Bytes data) {
  size_t size = 0;
  const EFI_STATUS probe = RuntimeServices().GetVariable(name.CString(), &vendor, nullptr, &size, nullptr);
  if (probe == EFI_BUFFER_TOO_SMALL) return WriteVariable(name, vendor, kKeyAppendAttributes, data);
  if (probe == EFI_NOT_FOUND) return WriteVariable(name, vendor, kKeyAttributes, data);
  return EFI_ERROR(probe) ? probe : EFI_DEVICE_ERROR;
}

Result<void> DeleteAuthVariable(TerminatedText name, const EFI_GUID& vendor) {
  const auto stored = ReadVariableToPool(name, vendor);
  if (stored.Status() == EFI_NOT_FOUND) return {};
  const Buffer header = TRY(BuildTimeBasedAuthHeader({}, kDeletionTimestamp));
  return WriteVariable(name, vendor, kKeyAttributes, header);
}

Result<void> DeletePkVariable() {
  TRY(SetCustomMode(kCustomSecureBootMode));
  return DeleteAuthVariable(kPkName, EFI_GLOBAL_VARIABLE);
}

Result<void> CopyDefaultKeyVariable(TerminatedText target, TerminatedText default_name, const EFI_GUID& vendor) {
  const Buffer lists = TRY(ReadVariableToPool(default_name, EFI_GLOBAL_VARIABLE));
  if (lists.empty()) return EFI_INVALID_PARAMETER;
  const Buffer data = TRY(BuildTimeBasedAuthHeader(lists, kDefaultKeyTimestamp));
  return WriteVariable(target, vendor, kKeyAttributes, data);
}

Result<void> ResetKeysToDefaults() {
  TRY(SetCustomMode(kCustomSecureBootMode));
  for (const KeyVariable* key : {&kDb, &kDbx, &kDbt, &kKek, &kPk}) {
    if (const auto deleted = DeleteKey(*key); !deleted) return UndoReset({}, deleted.error());
  }
  // A PK that is still there would make the copies below unsigned writes in user mode.
  const auto setup_mode = ReadModeByte(kSetupModeName, EFI_GLOBAL_VARIABLE);
  if (!setup_mode) return UndoReset({}, setup_mode.error());
  if (*setup_mode != kSetupMode) return UndoReset({}, EFI_ABORTED);
  TRY(SetCustomMode(kCustomSecureBootMode));

  if (const auto copied = CopyDefault(kDb); !copied) return UndoReset({}, copied.error());
  // Revocations may have no default, but one that is there must not go missing.
  if (const auto copied = CopyDefault(kDbx); !copied && copied.error() != EFI_NOT_FOUND) {
    return UndoReset({&kDbx, &kDb}, copied.error());
  }
  if (const auto copied = CopyDefault(kDbt); !copied && copied.error() != EFI_NOT_FOUND) {
    return UndoReset({&kDbt, &kDbx, &kDb}, copied.error());
  }
  if (const auto copied = CopyDefault(kKek); !copied) return UndoReset({&kDbt, &kDbx, &kDb}, copied.error());
  if (const auto copied = CopyDefault(kPk); !copied) return UndoReset({&kKek, &kDbt, &kDbx, &kDb}, copied.error());
  return SetCustomMode(kStandardSecureBootMode);
}

}  // namespace lumvo::drivers::secure_boot
