// Builders of the records that the key-write tests feed in: signature lists, stamps and unsigned headers, and the
// lists that a signed fixture carries.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "base/memory/bytes.h"
#include "uefi/signature_lists.h"

namespace lumvo::tests {

inline constexpr EFI_GUID kTestOwner = "11111111-2222-3333-4444-555555555555"_guid;

using Record = std::vector<uint8_t>;

inline void Add(Record& record, Bytes bytes) { record.insert(record.end(), bytes.begin(), bytes.end()); }

inline Record operator+(Record first, const Record& second) {
  Add(first, second);
  return first;
}

// A list of entries of the same data size, each with the test owner. The sizes may be given, to make them wrong.
struct ListShape {
  std::optional<uint32_t> list_size;
  uint32_t header_size = 0;  // The type's header, that many zeros.
  std::optional<uint32_t> entry_size;
};

inline Record SignatureList(const EFI_GUID& type, std::vector<Bytes> entries, ListShape shape = {}) {
  const uint32_t entry_size = shape.entry_size.value_or(static_cast<uint32_t>(sizeof(EFI_GUID) + entries.at(0).size()));
  Record body(shape.header_size);
  for (Bytes entry : entries) {
    Add(body, BytesOf(kTestOwner));
    Add(body, entry);
  }
  const EFI_SIGNATURE_LIST header{
      .SignatureType = type,
      .SignatureListSize = shape.list_size.value_or(static_cast<uint32_t>(sizeof(EFI_SIGNATURE_LIST) + body.size())),
      .SignatureHeaderSize = shape.header_size,
      .SignatureSize = entry_size};
  Record list;
  Add(list, BytesOf(header));
  return list + body;
}

inline Record Digest(uint8_t seed, size_t size = 32) {
  Record digest(size);
  for (size_t index = 0; index < size; ++index) digest[index] = static_cast<uint8_t>(seed + index);
  return digest;
}

inline EFI_TIME Stamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 12) {
  return {.Year = year, .Month = month, .Day = day, .Hour = hour};
}

// A header whose PKCS#7 is a placeholder: enough where no signature is checked.
inline Record Unsigned(const EFI_TIME& stamp, const Record& lists, Record pkcs7 = {0x30, 0x00}) {
  const EFI_VARIABLE_AUTHENTICATION_2 header{
      .TimeStamp = stamp,
      .AuthInfo = {.Hdr = {.dwLength = static_cast<uint32_t>(sizeof(WIN_CERTIFICATE_UEFI_GUID) + pkcs7.size()),
                           .wRevision = WIN_CERT_REVISION_2_0,
                           .wCertificateType = WIN_CERT_TYPE_EFI_GUID},
                   .CertType = EFI_CERT_TYPE_PKCS7_GUID}};
  Record write;
  Add(write, BytesOf(header));
  return write + pkcs7 + lists;
}

// What a signed write holds behind its header, and the stamp in it.
inline Bytes ListsOf(Bytes write) {
  uint32_t length;
  std::memcpy(&length, write.data() + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo), sizeof(length));
  return write.subspan(sizeof(EFI_TIME) + length);
}

inline EFI_TIME StampOf(Bytes write) {
  EFI_TIME stamp;
  std::memcpy(&stamp, write.data(), sizeof(stamp));
  return stamp;
}

}  // namespace lumvo::tests
