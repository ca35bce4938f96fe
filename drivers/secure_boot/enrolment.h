// Turning a file that the user chose into a new entry of PK, KEK, db, dbx or dbt: what the file is taken for, the
// signature list built of it, and the authenticated write. What is cryptography, checking a certificate or taking a
// digest, the runtime crypto driver does.
#pragma once

#include "base/containers/buffer.h"
#include "base/crypto/service/crypto_service.h"
#include "base/services/file.h"
#include "base/text/string.h"
#include "drivers/secure_boot/configuration.h"

namespace lumvo::drivers::secure_boot {

// The file of an enrolment page, open from its choice until it is enrolled or discarded.
struct EnrolFileRecord {
  bool IsOpen() const { return static_cast<bool>(file); }

  File file;
  String name;  // As the page shows it.
  EnrolFileKind kind = EnrolFileKind::kNone;
};

// Closes the file and forgets its name and kind, so that the page has none chosen.
inline void ReleaseEnrolFile(EnrolFileRecord& record) {
  Ignore(record.file.Close());
  record.name = {};
  record.kind = EnrolFileKind::kNone;
}

// ".cer", ".der" or ".crt", exactly, behind at least one character.
bool IsDerCertificateExtension(Text name);
// Whether the file begins with a time-based authentication header whose certificate is PKCS#7.
bool IsTimeBasedAuthFile(Bytes contents);

// What a file offered as PK is.
enum class PkCheck : uint8_t { kAccepted, kUnsupportedFile, kShortKey };
PkCheck CheckPkCertificate(Text name, Bytes contents, const crypto::CryptoService& crypto);

// Each needs the file open and named. Those but PK's also need the owner that the page was given.
Result<void> EnrolPkFromFile(const EnrolFileRecord& file);
Result<void> EnrolKekFromFile(const EnrolFileRecord& file, const EFI_GUID* owner, const crypto::CryptoService& crypto);
// A certificate, an authentication file (not for dbt) or an image's hash. EFI_UNSUPPORTED for a file named as a
// certificate that is none.
Result<void> EnrollCertOrAuthFile(TerminatedText variable, const EnrolFileRecord& file, const EFI_GUID* owner,
                                  const crypto::CryptoService& crypto);

// The list of an image's SHA-256 Authenticode digest. EFI_UNSUPPORTED for a malformed image or one signed with another
// digest; EFI_ABORTED for a certificate of another kind.
Result<Buffer> ImageHashList(Bytes image, const EFI_GUID& owner, const crypto::CryptoService& crypto);
Result<void> EnrollImageHash(TerminatedText variable, Bytes image, const EFI_GUID& owner,
                             const crypto::CryptoService& crypto);

// Whether dbx revokes the certificate already: whole, or by the digest of its to-be-signed part.
bool DbxHoldsCertificate(Bytes dbx, Bytes certificate, const crypto::CryptoService& crypto);

// What a certificate's digest in dbx is revoked with.
struct CertificateRevocation {
  DbxCertificateFormat format;
  bool always;
  EFI_TIME time;  // Only when not always.
};

// The digest of the certificate's to-be-signed part into the first dbx list of its kind, or a new one.
Result<void> EnrolDbxCertHash(const EnrolFileRecord& file, const EFI_GUID* owner,
                              const CertificateRevocation& revocation, const crypto::CryptoService& crypto);

}  // namespace lumvo::drivers::secure_boot
