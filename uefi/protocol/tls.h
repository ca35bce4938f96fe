// TLS: a session's handshake and records, driven by its caller over a transport of the caller's own, the service
// binding that makes sessions, and the configuration of certificates that goes with each.
#pragma once

#include "uefi/protocol/service_binding.h"
#include "uefi/types.h"

// The variables of the trusted authorities, as signature lists, and of the suites that https offers, as two-byte codes.
inline constexpr EFI_GUID EFI_TLS_CA_CERTIFICATE_GUID = "FD2340D0-3DAB-4349-A6C7-3B4F12B48EAE"_guid;
inline constexpr const char16_t* EFI_TLS_CA_CERTIFICATE_VARIABLE = u"TlsCaCertificate";
inline constexpr EFI_GUID kHttpTlsCipherListVendorGuid = "46DDB415-5244-49C7-9374-F0E298E7D386"_guid;
inline constexpr const char16_t* kHttpTlsCipherListVariable = u"HttpTlsCipherList";

enum EFI_TLS_SESSION_DATA_TYPE : uint32_t {
  EfiTlsVersion,
  EfiTlsConnectionEnd,
  EfiTlsCipherList,
  EfiTlsCompressionMethod,
  EfiTlsExtensionData,
  EfiTlsVerifyMethod,
  EfiTlsSessionID,
  EfiTlsSessionState,
  EfiTlsClientRandom,
  EfiTlsServerRandom,
  EfiTlsKeyMaterial,
  EfiTlsVerifyHost,
  EfiTlsSessionDataTypeMaximum,
};

#pragma pack(push, 1)
struct EFI_TLS_VERSION {
  uint8_t Major;
  uint8_t Minor;
};
static_assert(sizeof(EFI_TLS_VERSION) == 2);

enum EFI_TLS_CONNECTION_END : uint32_t { EfiTlsClient, EfiTlsServer };

// A suite by its two bytes of the IANA registry.
struct EFI_TLS_CIPHER {
  uint8_t Data1;
  uint8_t Data2;
};
static_assert(sizeof(EFI_TLS_CIPHER) == 2);

using EFI_TLS_COMPRESSION = uint8_t;

struct EFI_TLS_EXTENSION {
  uint16_t ExtensionType;
  uint16_t Length;
  uint8_t Data[1];
};
static_assert(sizeof(EFI_TLS_EXTENSION) == 5);

using EFI_TLS_VERIFY = uint32_t;
inline constexpr EFI_TLS_VERIFY EFI_TLS_VERIFY_NONE = 0x0;
inline constexpr EFI_TLS_VERIFY EFI_TLS_VERIFY_PEER = 0x1;
inline constexpr EFI_TLS_VERIFY EFI_TLS_VERIFY_FAIL_IF_NO_PEER_CERT = 0x2;
inline constexpr EFI_TLS_VERIFY EFI_TLS_VERIFY_CLIENT_ONCE = 0x4;

using EFI_TLS_VERIFY_HOST_FLAG = uint32_t;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_NONE = 0x00;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_ALWAYS_CHECK_SUBJECT = 0x01;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_NO_WILDCARDS = 0x02;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_NO_PARTIAL_WILDCARDS = 0x04;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_MULTI_LABEL_WILDCARDS = 0x08;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_SINGLE_LABEL_SUBDOMAINS = 0x10;
inline constexpr EFI_TLS_VERIFY_HOST_FLAG EFI_TLS_VERIFY_FLAG_NEVER_CHECK_SUBJECT = 0x20;

struct EFI_TLS_VERIFY_HOST {
  EFI_TLS_VERIFY_HOST_FLAG Flags;
  char* HostName;
};
static_assert(sizeof(EFI_TLS_VERIFY_HOST) == 12);

struct EFI_TLS_RANDOM {
  uint32_t GmtUnixTime;
  uint8_t RandomBytes[28];
};
static_assert(sizeof(EFI_TLS_RANDOM) == 32);

struct EFI_TLS_MASTER_SECRET {
  uint8_t Data[48];
};

inline constexpr size_t kTlsSessionIdMaximum = 32;
struct EFI_TLS_SESSION_ID {
  uint16_t Length;
  uint8_t Data[kTlsSessionIdMaximum];
};
static_assert(sizeof(EFI_TLS_SESSION_ID) == 34);
#pragma pack(pop)

enum EFI_TLS_SESSION_STATE : uint32_t {
  EfiTlsSessionNotStarted,
  EfiTlsSessionHandShaking,
  EfiTlsSessionDataTransferring,
  EfiTlsSessionClosing,
  EfiTlsSessionError,
  EfiTlsSessionStateMaximum,
};

struct EFI_TLS_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_TLS_FRAGMENT_DATA) == 16);

enum EFI_TLS_CRYPT_MODE : uint32_t { EfiTlsEncrypt, EfiTlsDecrypt };

struct EFI_TLS_PROTOCOL {
  static constexpr EFI_GUID kGuid = "00CA959F-6CFA-4DB1-95BC-E46C47514390"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "952CB795-FF36-48CF-A249-4DF486D6AB8D"_guid;

  EFI_STATUS (*SetSessionData)(EFI_TLS_PROTOCOL* self, EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t size);
  EFI_STATUS (*GetSessionData)(EFI_TLS_PROTOCOL* self, EFI_TLS_SESSION_DATA_TYPE type, void* data, size_t* size);
  // Without a request, starts the handshake or, once closing, makes the close alert; with one, takes the peer's
  // records and gives what goes back, which may be nothing.
  EFI_STATUS (*BuildResponsePacket)(EFI_TLS_PROTOCOL* self, uint8_t* request, size_t request_size, uint8_t* buffer,
                                    size_t* buffer_size);
  // Replaces the table with one of its own allocation, whose one buffer the caller frees with the table.
  EFI_STATUS (*ProcessPacket)(EFI_TLS_PROTOCOL* self, EFI_TLS_FRAGMENT_DATA** fragments, uint32_t* fragment_count,
                              EFI_TLS_CRYPT_MODE mode);
};
static_assert(sizeof(EFI_TLS_PROTOCOL) == 32);

enum EFI_TLS_CONFIG_DATA_TYPE : uint32_t {
  EfiTlsConfigDataTypeHostPublicCert,
  EfiTlsConfigDataTypeHostPrivateKey,
  EfiTlsConfigDataTypeCACertificate,
  EfiTlsConfigDataTypeCertRevocationList,
  EfiTlsConfigDataTypeMaximum,
};

struct EFI_TLS_CONFIGURATION_PROTOCOL {
  static constexpr EFI_GUID kGuid = "1682FE44-BD7A-4407-B7C7-DCA37CA3922D"_guid;

  EFI_STATUS (*SetData)(EFI_TLS_CONFIGURATION_PROTOCOL* self, EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t size);
  EFI_STATUS (*GetData)(EFI_TLS_CONFIGURATION_PROTOCOL* self, EFI_TLS_CONFIG_DATA_TYPE type, void* data, size_t* size);
};
static_assert(sizeof(EFI_TLS_CONFIGURATION_PROTOCOL) == 16);
