// The records of signed variables: signature lists and their types, the certificate header in front of a signed write,
// and the vendor of the image-security databases.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;

inline constexpr EFI_GUID EFI_CERT_SHA256_GUID = "C1C41626-504C-4092-ACA9-41F936934328"_guid;
inline constexpr EFI_GUID EFI_CERT_RSA2048_GUID = "3C5766E8-269C-4E34-AA14-ED776E85B3B6"_guid;
inline constexpr EFI_GUID EFI_CERT_RSA2048_SHA256_GUID = "E2B36190-879B-4A3D-AD8D-F2E7BBA32784"_guid;
inline constexpr EFI_GUID EFI_CERT_SHA1_GUID = "826CA512-CF10-4AC9-B187-BE01496631BD"_guid;
inline constexpr EFI_GUID EFI_CERT_RSA2048_SHA1_GUID = "67F8444F-8743-48F1-A328-1EAAB8736A80"_guid;
inline constexpr EFI_GUID EFI_CERT_X509_GUID = "A5C059A1-94E4-4AA7-87B5-AB155C2BF072"_guid;
inline constexpr EFI_GUID EFI_CERT_SHA224_GUID = "0B6E5233-A65C-44C9-9407-D9AB83BFC8BD"_guid;
inline constexpr EFI_GUID EFI_CERT_SHA384_GUID = "FF3E5307-9FD0-48C9-85F1-8AD56C701E01"_guid;
inline constexpr EFI_GUID EFI_CERT_SHA512_GUID = "093E0FAE-A6C4-4F50-9F1B-D41E2B89C19A"_guid;
inline constexpr EFI_GUID EFI_CERT_X509_SHA256_GUID = "3BD2A492-96C0-4079-B420-FCF98EF103ED"_guid;
inline constexpr EFI_GUID EFI_CERT_X509_SHA384_GUID = "7076876E-80C2-4EE6-AAD2-28B349A6865B"_guid;
inline constexpr EFI_GUID EFI_CERT_X509_SHA512_GUID = "446DBF63-2502-4CDA-BCFA-2465D2B0FE9D"_guid;

inline constexpr EFI_GUID EFI_CERT_TYPE_PKCS7_GUID = "4AAFD29D-68DF-49EE-8AA9-347D375665A7"_guid;

struct EFI_SIGNATURE_LIST {
  EFI_GUID SignatureType;
  uint32_t SignatureListSize;    // The header, the type's header and the entries.
  uint32_t SignatureHeaderSize;  // The type's header behind this one.
  uint32_t SignatureSize;        // Each entry: its owner and its data.
};
static_assert(sizeof(EFI_SIGNATURE_LIST) == 28);

// An entry of a list: its owner, then SignatureSize - 16 bytes of data.
struct EFI_SIGNATURE_DATA {
  EFI_GUID SignatureOwner;
};

// The data of a revoked certificate's digest: the digest, then the time of the revocation.
inline constexpr size_t kCertificateDigestTimeSize = sizeof(EFI_TIME);

struct WIN_CERTIFICATE {
  uint32_t dwLength;  // This header and the certificate behind it.
  uint16_t wRevision;
  uint16_t wCertificateType;
};
static_assert(sizeof(WIN_CERTIFICATE) == 8);

inline constexpr uint16_t WIN_CERT_REVISION_2_0 = 0x0200;
inline constexpr uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;
inline constexpr uint16_t WIN_CERT_TYPE_EFI_GUID = 0x0EF1;

// Followed by the certificate's data, whose form CertType names.
struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
};
static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);

// In front of a time-based signed write: the time stamp, then the certificate, then the new value.
struct EFI_VARIABLE_AUTHENTICATION_2 {
  EFI_TIME TimeStamp;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
};
static_assert(sizeof(EFI_VARIABLE_AUTHENTICATION_2) == 40);
