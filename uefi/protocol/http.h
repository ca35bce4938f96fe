// HTTP client: each child of the service holds one connection to a server, over which it sends requests and reads
// responses, the body as it arrives.
#pragma once

#include "uefi/types.h"

enum EFI_HTTP_VERSION : uint32_t {
  HttpVersion10,
  HttpVersion11,
  HttpVersionUnsupported,
};

struct EFI_HTTPv4_ACCESS_POINT {
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS LocalAddress;
  EFI_IPv4_ADDRESS LocalSubnet;
  uint16_t LocalPort;
};
static_assert(sizeof(EFI_HTTPv4_ACCESS_POINT) == 12);

struct EFI_HTTPv6_ACCESS_POINT {
  EFI_IPv6_ADDRESS LocalAddress;
  uint16_t LocalPort;
};
static_assert(sizeof(EFI_HTTPv6_ACCESS_POINT) == 18);

struct EFI_HTTP_CONFIG_DATA {
  EFI_HTTP_VERSION HttpVersion;
  uint32_t TimeOutMillisec;
  BOOLEAN LocalAddressIsIPv6;
  union {
    EFI_HTTPv4_ACCESS_POINT* IPv4Node;
    EFI_HTTPv6_ACCESS_POINT* IPv6Node;
  } AccessPoint;
};
static_assert(sizeof(EFI_HTTP_CONFIG_DATA) == 24);

enum EFI_HTTP_METHOD : uint32_t {
  HttpMethodGet,
  HttpMethodPost,
  HttpMethodPatch,
  HttpMethodOptions,
  HttpMethodConnect,
  HttpMethodHead,
  HttpMethodPut,
  HttpMethodDelete,
  HttpMethodTrace,
  HttpMethodMax,
};

struct EFI_HTTP_REQUEST_DATA {
  EFI_HTTP_METHOD Method;
  CHAR16* Url;
};
static_assert(sizeof(EFI_HTTP_REQUEST_DATA) == 16);

// The codes in the standard's order, which is not numeric: 308 came last.
enum EFI_HTTP_STATUS_CODE : uint32_t {
  HTTP_STATUS_UNSUPPORTED_STATUS,
  HTTP_STATUS_100_CONTINUE,
  HTTP_STATUS_101_SWITCHING_PROTOCOLS,
  HTTP_STATUS_200_OK,
  HTTP_STATUS_201_CREATED,
  HTTP_STATUS_202_ACCEPTED,
  HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION,
  HTTP_STATUS_204_NO_CONTENT,
  HTTP_STATUS_205_RESET_CONTENT,
  HTTP_STATUS_206_PARTIAL_CONTENT,
  HTTP_STATUS_300_MULTIPLE_CHOICES,
  HTTP_STATUS_301_MOVED_PERMANENTLY,
  HTTP_STATUS_302_FOUND,
  HTTP_STATUS_303_SEE_OTHER,
  HTTP_STATUS_304_NOT_MODIFIED,
  HTTP_STATUS_305_USE_PROXY,
  HTTP_STATUS_307_TEMPORARY_REDIRECT,
  HTTP_STATUS_400_BAD_REQUEST,
  HTTP_STATUS_401_UNAUTHORIZED,
  HTTP_STATUS_402_PAYMENT_REQUIRED,
  HTTP_STATUS_403_FORBIDDEN,
  HTTP_STATUS_404_NOT_FOUND,
  HTTP_STATUS_405_METHOD_NOT_ALLOWED,
  HTTP_STATUS_406_NOT_ACCEPTABLE,
  HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED,
  HTTP_STATUS_408_REQUEST_TIME_OUT,
  HTTP_STATUS_409_CONFLICT,
  HTTP_STATUS_410_GONE,
  HTTP_STATUS_411_LENGTH_REQUIRED,
  HTTP_STATUS_412_PRECONDITION_FAILED,
  HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE,
  HTTP_STATUS_414_REQUEST_URI_TOO_LARGE,
  HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE,
  HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED,
  HTTP_STATUS_417_EXPECTATION_FAILED,
  HTTP_STATUS_500_INTERNAL_SERVER_ERROR,
  HTTP_STATUS_501_NOT_IMPLEMENTED,
  HTTP_STATUS_502_BAD_GATEWAY,
  HTTP_STATUS_503_SERVICE_UNAVAILABLE,
  HTTP_STATUS_504_GATEWAY_TIME_OUT,
  HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED,
  HTTP_STATUS_308_PERMANENT_REDIRECT,
};

struct EFI_HTTP_RESPONSE_DATA {
  EFI_HTTP_STATUS_CODE StatusCode;
};

struct EFI_HTTP_HEADER {
  char* FieldName;
  char* FieldValue;
};
static_assert(sizeof(EFI_HTTP_HEADER) == 16);

// In a response the headers are pool memory that the caller frees; the body is the caller's buffer.
struct EFI_HTTP_MESSAGE {
  union {
    EFI_HTTP_REQUEST_DATA* Request;
    EFI_HTTP_RESPONSE_DATA* Response;
  } Data;
  size_t HeaderCount;
  EFI_HTTP_HEADER* Headers;
  size_t BodyLength;
  void* Body;
};
static_assert(sizeof(EFI_HTTP_MESSAGE) == 40);

struct EFI_HTTP_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  EFI_HTTP_MESSAGE* Message;
};
static_assert(sizeof(EFI_HTTP_TOKEN) == 24);

struct EFI_HTTP_PROTOCOL {
  static constexpr EFI_GUID kGuid = "7A59B29B-910B-4171-8242-A85A0DF25B5B"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "BDC8E6AF-D9BC-4379-A72A-E0C4E75DAE1C"_guid;

  EFI_STATUS (*GetModeData)(EFI_HTTP_PROTOCOL* self, EFI_HTTP_CONFIG_DATA* configuration);
  EFI_STATUS (*Configure)(EFI_HTTP_PROTOCOL* self, const EFI_HTTP_CONFIG_DATA* configuration);
  EFI_STATUS (*Request)(EFI_HTTP_PROTOCOL* self, EFI_HTTP_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_HTTP_PROTOCOL* self, EFI_HTTP_TOKEN* token);
  EFI_STATUS (*Response)(EFI_HTTP_PROTOCOL* self, EFI_HTTP_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_HTTP_PROTOCOL* self);
};
static_assert(sizeof(EFI_HTTP_PROTOCOL) == 48);
