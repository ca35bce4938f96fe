// DNS messages as records: the header, questions and the answers that a resolver of addresses reads (A, AAAA and
// CNAME), with names read through compression pointers that may only point backwards, and written uncompressed.
#pragma once

#include <array>
#include <string_view>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base {

enum DnsType : uint16_t { kDnsTypeA = 1, kDnsTypeCname = 5, kDnsTypeAaaa = 28 };
constexpr uint16_t kDnsClassInternet = 1;

enum DnsResponseCode : uint8_t { kDnsNoError = 0, kDnsFormatError = 1, kDnsServerFailure = 2, kDnsNameError = 3 };

struct DnsHeader {
  static constexpr size_t kSize = 12;
  static constexpr uint16_t kResponse = 0x8000;
  static constexpr uint16_t kTruncated = 0x0200;
  static constexpr uint16_t kRecursionDesired = 0x0100;
  static constexpr uint16_t kOpcodeMask = 0x7800;
  static constexpr uint16_t kResponseCodeMask = 0x000F;

  // The reader's failure when it holds less than the header.
  static Result<DnsHeader> Parse(ByteReader& reader);
  void Write(ByteWriter& writer) const;

  bool IsResponse() const { return (flags & kResponse) != 0; }
  bool IsStandardQuery() const { return (flags & kOpcodeMask) == 0; }
  uint8_t ResponseCode() const { return static_cast<uint8_t>(flags & kResponseCodeMask); }

  uint16_t id = 0;
  uint16_t flags = 0;
  uint16_t question_count = 0;
  uint16_t answer_count = 0;
  uint16_t authority_count = 0;
  uint16_t additional_count = 0;
};

// A name in its uncompressed wire form: labels of a length byte and up to 63 bytes, and the empty root label.
class DnsName {
 public:
  static constexpr size_t kMaximumSize = 255;
  static constexpr size_t kMaximumLabel = 63;
  // Pointers followed in one name; more than a name of kMaximumSize can need means a chain made to waste time.
  static constexpr size_t kMaximumPointers = kMaximumSize / 2;

  // A host name's text: labels of 1 to 63 bytes between dots, a dot at the end allowed. EFI_INVALID_PARAMETER for an
  // empty label or a name over kMaximumSize in wire form.
  static Result<DnsName> FromText(std::string_view text);

  // The name at the reader's position in message, which the reader views from its start. A pointer must lead to a
  // place before every place that the name has read so far, so that no chain can loop; EFI_INVALID_PARAMETER for one
  // that does not, for a label of the reserved kinds, for a name over kMaximumSize or more than kMaximumPointers
  // pointers, and for one that leaves the message. The reader ends behind the name where it lies, its first pointer
  // included.
  static Result<DnsName> Parse(ByteReader& reader);

  void Write(ByteWriter& writer) const { writer.WriteBytes(WireForm()); }

  Bytes WireForm() const { return Bytes(bytes_).first(size_); }
  // Names compare without regard to the case of ASCII letters.
  bool operator==(const DnsName& other) const;

 private:
  std::array<uint8_t, kMaximumSize> bytes_{};
  size_t size_ = 0;
};

struct DnsQuestion {
  static constexpr size_t kFixedSize = 4;  // Type and class behind the name.

  // The name's failures, or the reader's when the type and class are cut. A failure consumes nothing.
  static Result<DnsQuestion> Parse(ByteReader& reader);
  void Write(ByteWriter& writer) const;

  bool operator==(const DnsQuestion&) const = default;

  DnsName name;
  uint16_t type = kDnsTypeA;
  uint16_t dns_class = kDnsClassInternet;
};

// A resource record of an answer, authority or additional section.
struct DnsResourceRecord {
  static constexpr size_t kFixedSize = 10;  // Type, class, time to live and data length behind the name.
  static constexpr size_t kIpv4AddressSize = 4;
  static constexpr size_t kIpv6AddressSize = 16;

  // The name's failures, or the reader's when the fields or the data leave the message; EFI_INVALID_PARAMETER for an
  // A or AAAA record of the Internet class whose data is not an address of its size, or a CNAME whose data is not
  // exactly a name. A failure consumes nothing.
  static Result<DnsResourceRecord> Parse(ByteReader& reader);

  DnsName name;
  uint16_t type = 0;
  uint16_t dns_class = 0;
  uint32_t time_to_live = 0;
  Bytes data;  // In the bytes that were parsed.
  // From the data: an A record's address, in host order, and a CNAME's canonical name.
  uint32_t address = 0;
  DnsName canonical_name;
};

}  // namespace lumvo::inline base
