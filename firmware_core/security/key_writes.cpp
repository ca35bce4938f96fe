// Time-based signed writes of the key variables. The order of the checks follows the statuses: the header first, then
// the lists, then the stamp and the signature, which custom mode skips.
#include "firmware_core/security/key_writes.h"

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::security {
namespace {

struct KeyName {
  Text name;
  const EFI_GUID& vendor;
  KeyVariable variable;
};

constexpr KeyName kKeyNames[] = {
    {u"PK", EFI_GLOBAL_VARIABLE, KeyVariable::kPk},
    {u"KEK", EFI_GLOBAL_VARIABLE, KeyVariable::kKek},
    {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, KeyVariable::kDb},
    {u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID, KeyVariable::kDbx},
    {u"dbt", EFI_IMAGE_SECURITY_DATABASE_GUID, KeyVariable::kDbt},
};

// A signed write's header, checked, and the lists behind it.
struct SignedWrite {
  EFI_TIME stamp;
  Bytes pkcs7;
  Bytes lists;
};

// Only the date and time may be set: the rest would let equal moments compare as different.
bool IsPlainStamp(const EFI_TIME& stamp) {
  return stamp.Pad1 == 0 && stamp.Nanosecond == 0 && stamp.TimeZone == 0 && stamp.Daylight == 0 && stamp.Pad2 == 0;
}

// The date and time as one number that orders as they do.
uint64_t Moment(const EFI_TIME& stamp) {
  return uint64_t{stamp.Year} << 40 | uint64_t{stamp.Month} << 32 | uint64_t{stamp.Day} << 24 |
         uint64_t{stamp.Hour} << 16 | uint64_t{stamp.Minute} << 8 | stamp.Second;
}

bool IsLater(const EFI_TIME& stamp, const EFI_TIME& than) { return Moment(stamp) > Moment(than); }

Result<SignedWrite> ReadSignedWrite(Bytes data) {
  ByteReader reader(data, EFI_SECURITY_VIOLATION);
  const auto header = TRY(reader.Read<EFI_VARIABLE_AUTHENTICATION_2>());
  const WIN_CERTIFICATE_UEFI_GUID& certificate = header.AuthInfo;
  // No certificate data is a header too: enough where no signer is asked for, in setup mode and in custom mode.
  if (certificate.Hdr.wRevision != WIN_CERT_REVISION_2_0 ||
      certificate.Hdr.wCertificateType != WIN_CERT_TYPE_EFI_GUID || certificate.CertType != EFI_CERT_TYPE_PKCS7_GUID ||
      certificate.Hdr.dwLength < sizeof(certificate) || !IsPlainStamp(header.TimeStamp)) {
    return EFI_SECURITY_VIOLATION;
  }
  const Bytes pkcs7 = TRY(reader.Take(certificate.Hdr.dwLength - sizeof(certificate)));
  return SignedWrite{header.TimeStamp, pkcs7, reader.Rest()};
}

// What the signature covers: the name without its terminator, the vendor, the attributes, the stamp and the lists.
Result<Buffer> Serialization(const KeyWriteRequest& request, const SignedWrite& write) {
  BufferBuilder builder;
  builder.WriteBytes(BytesAt(request.name.data(), request.name.size() * sizeof(CHAR16)));
  builder.Write(request.vendor);
  builder.Write(request.attributes);
  builder.Write(write.stamp);
  builder.WriteBytes(write.lists);
  return builder.Finish();
}

// Who may sign: in setup mode a PK signs itself and the others need no signer; in user mode PK and KEK are signed by
// the PK, the databases by the KEK or the PK. None: the header is enough.
Result<std::optional<Vector<Bytes>>> Signers(KeyVariable variable, const KeyWriteContext& context, Bytes lists) {
  const bool setup_mode = context.pk.empty();
  if (setup_mode && variable != KeyVariable::kPk) return std::nullopt;
  Vector<Bytes> signers;
  // Stored lists were checked as they were written; ones that no longer parse authorise nothing.
  if (const auto keys = CertificatesIn(setup_mode ? lists : context.pk)) TRY(signers.AppendAll(keys->View()));
  if (variable != KeyVariable::kPk && variable != KeyVariable::kKek) {
    if (const auto keys = CertificatesIn(context.kek)) TRY(signers.AppendAll(keys->View()));
  }
  return signers;
}

Result<void> CheckSignature(const KeyWriteRequest& request, const SignedWrite& write, KeyVariable variable,
                            const KeyWriteContext& context, const crypto::CryptoService& crypto) {
  const auto signers = TRY(Signers(variable, context, write.lists));
  if (!signers) return {};
  if (signers->empty()) return EFI_SECURITY_VIOLATION;
  const Buffer content = TRY(Serialization(request, write));
  // Whatever fails in the signature, its form or its signer, refuses the write alike.
  if (!crypto.VerifyPkcs7Signature(write.pkcs7, signers->View(), content)) return EFI_SECURITY_VIOLATION;
  return {};
}

}  // namespace

std::optional<KeyVariable> KeyVariableOf(Text name, const EFI_GUID& vendor) {
  for (const KeyName& key : kKeyNames) {
    if (key.name == name && key.vendor == vendor) return key.variable;
  }
  return std::nullopt;
}

Result<KeyWriteDecision> DecideKeyWrite(const KeyWriteRequest& request, const KeyWriteContext& context,
                                        const crypto::CryptoService& crypto) {
  const auto variable = KeyVariableOf(request.name, request.vendor);
  if (!variable) return EFI_UNSUPPORTED;
  const uint32_t attributes = request.attributes & ~EFI_VARIABLE_APPEND_WRITE;
  // A write without a header, a delete among them, is unsigned.
  if (request.data.empty() || (attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) == 0) {
    return EFI_SECURITY_VIOLATION;
  }
  if (attributes != kKeyAttributes) return EFI_INVALID_PARAMETER;
  const SignedWrite write = TRY(ReadSignedWrite(request.data));
  TRY(CheckKeyLists(*variable, write.lists, crypto));

  const bool append = (request.attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  if (write.lists.empty() && !append && !context.current) return EFI_NOT_FOUND;
  if (!context.custom_mode) {
    if (context.current && !append && !IsLater(write.stamp, context.current->stamp)) return EFI_SECURITY_VIOLATION;
    TRY(CheckSignature(request, write, *variable, context, crypto));
  }

  KeyWriteDecision decision{.action = KeyWriteAction::kWrite, .stamp = write.stamp, .enables_secure_boot = false};
  // An append may be older than the stored value; the later stamp stays.
  if (append && context.current && !IsLater(write.stamp, context.current->stamp)) {
    decision.stamp = context.current->stamp;
  }
  if (write.lists.empty()) {
    decision.action = append ? KeyWriteAction::kKeep : KeyWriteAction::kDelete;
    return decision;
  }
  if (append && context.current) {
    decision.value = TRY(AppendNewEntries(context.current->value, write.lists));
    // A PK holds one certificate, however it was come to.
    if (*variable == KeyVariable::kPk) TRY(CheckKeyLists(*variable, decision.value.View(), crypto));
  } else {
    decision.value = TRY(Buffer::CopyOf(write.lists));
  }
  decision.enables_secure_boot = *variable == KeyVariable::kPk && context.pk.empty();
  return decision;
}

}  // namespace lumvo::firmware_core::security
