// How each kind of argument is printed and parsed.
#include "firmware_core/devices/path_services/fields.h"

#include "base/memory/sizes.h"
#include "base/text/parse.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::firmware_core::devices::path_services {
namespace {

Bytes BytesOfField(const Field& field, Bytes node) {
  return node.subspan(field.offset, field.size == 0 ? std::dynamic_extent : field.size);
}

// A tail goes to the node's end; data that is shorter than its field leaves zeros behind it.
Result<void> StoreInField(const Field& field, Buffer& node, Bytes data) {
  if (field.size == 0) return node.AppendAll(data);
  if (data.size() > field.size) return EFI_INVALID_PARAMETER;
  MemoryMove(node.View().subspan(field.offset), data);
  return {};
}

uint64_t NumberIn(const Field& field, Bytes node) {
  uint64_t value = 0;
  MemoryMove(MutableBytesOf(value), BytesOfField(field, node));
  return value;
}

Result<uint64_t> ParseNumber(Text text, size_t size) {
  const bool hexadecimal = WideCompareNoCase(text.substr(0, 2), u"0x") == 0;
  const ParsedNumber number = hexadecimal ? ParseHexUint64(text) : ParseDecimalUint64(text);
  const bool fits = std::cmp_less_equal(std::bit_width(number.value), 8 * size);
  if (EFI_ERROR(number.status) || !number.rest.empty() || !fits) return EFI_INVALID_PARAMETER;
  return number.value;
}

Result<void> StoreNumber(const Field& field, Buffer& node, uint64_t value) {
  return StoreInField(field, node, BytesOf(value).first(field.size));
}

Result<void> ParseNumberField(const Field& field, Text text, Buffer& node) {
  return StoreNumber(field, node, TRY(ParseNumber(text, field.size)));
}

void PrintHex(const Field& field, Bytes node, TextBuilder& text) { text.AppendFormat(u"0x%lx", NumberIn(field, node)); }

void PrintDecimal(const Field& field, Bytes node, TextBuilder& text) {
  text.AppendFormat(u"%lu", NumberIn(field, node));
}

AsciiText NameOfChoice(const Field& field, uint64_t value) {
  AsciiText names = field.names;
  for (; value != 0 && !names.empty(); --value) TakeField(names, ',');
  return TakeField(names, ',');
}

void PrintChoice(const Field& field, Bytes node, TextBuilder& text) {
  uint64_t value = NumberIn(field, node);
  if (field.mask != 0) value = (value & field.mask) >> std::countr_zero(field.mask);
  if (const AsciiText name = NameOfChoice(field, value); !name.empty()) {
    text.AppendFormat(u"%a", name);
  } else {
    text.AppendFormat(u"%lu", value);
  }
}

Result<uint64_t> ValueOfChoice(const Field& field, Text text) {
  AsciiText names = field.names;
  for (uint64_t value = 0; !names.empty(); ++value) {
    if (std::ranges::equal(TakeField(names, ','), text)) return value;
  }
  return ParseNumber(text, field.size);
}

Result<void> ParseChoice(const Field& field, Text text, Buffer& node) {
  const uint64_t value = TRY(ValueOfChoice(field, text));
  if (field.mask == 0) return StoreNumber(field, node, value);
  return StoreNumber(field, node, NumberIn(field, node) | (value << std::countr_zero(field.mask) & field.mask));
}

void PrintEisaId(const Field& field, Bytes node, TextBuilder& text) {
  const uint64_t id = NumberIn(field, node);
  if (BitField(id, 15, 0) == PNP_EISA_ID_CONST) {
    text.AppendFormat(u"PNP%04x", BitField(id, 31, 16));
  } else {
    text.AppendFormat(u"0x%08x", id);
  }
}

Result<void> ParseEisaId(const Field& field, Text text, Buffer& node) {
  constexpr Text kPrefix = u"PNP";
  if (!text.starts_with(kPrefix)) return ParseNumberField(field, text, node);
  uint16_t product = 0;
  TRY(ParseHexBytes(text.substr(kPrefix.size()), MutableBytesOf(product)));
  return StoreNumber(field, node, EISA_PNP_ID(std::byteswap(product)));
}

void PrintGuid(const Field& field, Bytes node, TextBuilder& text) {
  text.AppendFormat(u"%g", Load<EFI_GUID>(node, field.offset));
}

Result<void> ParseGuid(const Field& field, Text text, Buffer& node) {
  if (text.size() != kGuidTextLength) return EFI_INVALID_PARAMETER;
  return StoreInField(field, node, BytesOf(TRY(ParseGuidText(text))));
}

void PrintHexBytes(const Field& field, Bytes node, TextBuilder& text) {
  for (const uint8_t byte : BytesOfField(field, node)) text.AppendFormat(u"%02x", byte);
}

Result<void> ParseHexByteField(const Field& field, Text text, Buffer& node) {
  Buffer bytes = TRY(Buffer::OfSize(text.size() / 2));
  TRY(ParseHexBytes(text, bytes));
  return StoreInField(field, node, bytes);
}

void PrintBigEndianHex(const Field& field, Bytes node, TextBuilder& text) {
  PrintHexBytes(field, node, text.Append(u"0x"));
}

Result<void> ParseBigEndianHex(const Field& field, Text text, Buffer& node) {
  return StoreNumber(field, node, std::byteswap(TRY(ParseNumber(text, sizeof(uint64_t)))));
}

// Calls print(index) for each of count items, with a separator between them.
void PrintEach(TextBuilder& text, size_t count, CHAR16 separator, auto print) {
  for (size_t index = 0; index < count; ++index) {
    if (index != 0) text.Append(separator);
    print(index);
  }
}

void PrintDashedIdentifier(const Field& field, Bytes node, TextBuilder& text) {
  const Bytes bytes = BytesOfField(field, node);
  PrintEach(text, bytes.size(), u'-',
            [&](size_t index) { text.AppendFormat(u"%02x", bytes[bytes.size() - 1 - index]); });
}

Result<void> ParseDashedIdentifier(const Field& field, Text text, Buffer& node) {
  for (size_t index = field.size; index-- > 0;) {
    TRY(ParseHexBytes(TakeField(text, u'-'), node.View().subspan(field.offset + index, 1)));
  }
  return text.empty() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

void PrintIpv4(Bytes address, TextBuilder& text) {
  PrintEach(text, sizeof(EFI_IPv4_ADDRESS), u'.', [&](size_t index) { text.AppendFormat(u"%d", address[index]); });
}

void PrintIpv6(Bytes address, TextBuilder& text) {
  PrintEach(text, sizeof(EFI_IPv6_ADDRESS) / 2, u':',
            [&](size_t index) { text.AppendFormat(u"%02x%02x", address[2 * index], address[2 * index + 1]); });
}

Result<EFI_IPv6_ADDRESS> ParseIpAddress(Text text, bool version6) {
  if (version6) {
    const ParsedIpv6 parsed = TRY(ParseIpv6Text(text));
    if (!parsed.rest.empty()) return EFI_INVALID_PARAMETER;
    return parsed.address;
  }
  EFI_IPv6_ADDRESS address{};
  if (std::ranges::count(text, u'.') != sizeof(EFI_IPv4_ADDRESS) - 1) return EFI_INVALID_PARAMETER;
  for (uint8_t* byte = address.Addr; !text.empty(); ++byte)
    *byte = static_cast<uint8_t>(TRY(ParseNumber(TakeField(text, u'.'), 1)));
  return address;
}

void PrintIpAddressField(const Field& field, Bytes node, TextBuilder& text) {
  (field.size == sizeof(EFI_IPv6_ADDRESS) ? PrintIpv6 : PrintIpv4)(BytesOfField(field, node), text);
}

Result<void> ParseIpAddressField(const Field& field, Text text, Buffer& node) {
  const EFI_IPv6_ADDRESS address = TRY(ParseIpAddress(text, field.size == sizeof(address)));
  return StoreInField(field, node, BytesOf(address).first(field.size));
}

// Every address takes 16 bytes, whatever its family.
void PrintAddressList(const Field& field, Bytes node, TextBuilder& text) {
  const Bytes list = BytesOfField(field, node);
  const auto print = Load<DNS_DEVICE_PATH>(node).IsIPv6 != 0 ? PrintIpv6 : PrintIpv4;
  PrintEach(text, list.size() / sizeof(EFI_IPv6_ADDRESS), u',',
            [&](size_t index) { print(list.subspan(index * sizeof(EFI_IPv6_ADDRESS)), text); });
}

Result<void> ParseAddressList(const Field&, Text text, Buffer& node) {
  const bool version6 = text.contains(u':');
  node[offsetof(DNS_DEVICE_PATH, IsIPv6)] = version6;
  while (!text.empty()) TRY(node.AppendAll(BytesOf(TRY(ParseIpAddress(TakeField(text, u','), version6)))));
  return {};
}

void PrintMacAddress(const Field& field, Bytes node, TextBuilder& text) {
  constexpr uint8_t kLastEthernetType = 1;
  constexpr uint8_t kEthernetAddressSize = 6;
  const bool ethernet = Load<MAC_ADDR_DEVICE_PATH>(node).IfType <= kLastEthernetType;
  PrintHexBytes({.offset = field.offset, .size = ethernet ? kEthernetAddressSize : field.size}, node, text);
}

void PrintPartitionSignature(const Field& field, Bytes node, TextBuilder& text) {
  switch (Load<HARDDRIVE_DEVICE_PATH>(node).SignatureType) {
    case SIGNATURE_TYPE_MBR: text.AppendFormat(u"0x%08x", Load<uint32_t>(node, field.offset)); break;
    case SIGNATURE_TYPE_GUID: PrintGuid(field, node, text); break;
    default: text.Append(u'0');
  }
}

// The text does not give the table's type; it goes with the signature's.
Result<void> ParsePartitionSignature(const Field& field, Text text, Buffer& node) {
  const bool guid = Load<HARDDRIVE_DEVICE_PATH>(node).SignatureType == SIGNATURE_TYPE_GUID;
  node[offsetof(HARDDRIVE_DEVICE_PATH, MBRType)] = guid ? MBR_TYPE_EFI_PARTITION_TABLE_HEADER : MBR_TYPE_PCAT;
  return guid ? ParseGuid(field, text, node)
              : ParseNumberField({.offset = field.offset, .size = sizeof(uint32_t)}, text, node);
}

void PrintAsciiTail(const Field& field, Bytes node, TextBuilder& text) {
  text.AppendFormat(u"%a", AsAscii(BytesOfField(field, node)));
}

Result<void> ParseAsciiTail(const Field&, Text text, Buffer& node) {
  const AsciiString ascii = TRY(Narrow(text));
  return node.AppendAll(BytesOf(ascii));
}

Result<void> ParseTerminatedAsciiTail(const Field& field, Text text, Buffer& node) {
  TRY(ParseAsciiTail(field, text, node));
  return node.Append(0);
}

// The node has them in the order HID, UID, CID, and the text in the order HID, CID, UID.
void PrintAcpiTexts(const Field& field, Bytes node, TextBuilder& text) {
  AsciiText texts = AsAscii(BytesOfField(field, node));
  const AsciiText hardware = TakeField(texts, '\0');
  const AsciiText unique = TakeField(texts, '\0');
  text.AppendFormat(u"%a,%a,%a", hardware, texts, unique);
}

Result<void> ParseAcpiTexts(const Field& field, Text text, Buffer& node) {
  const Text hardware = TakeField(text, u',');
  const Text compatible = TakeField(text, u',');
  for (const Text each : {hardware, text, compatible}) TRY(ParseTerminatedAsciiTail(field, each, node));
  return {};
}

void PrintQuotedWideTail(const Field& field, Bytes node, TextBuilder& text) {
  text.Append(u'"').AppendResult(String::FromBytes(BytesOfField(field, node))).Append(u'"');
}

Result<void> ParseQuotedWideTail(const Field&, Text text, Buffer& node) {
  return node.AppendAll(BytesOf(Trim(text, u"\"")));
}

void PrintHexList(const Field& field, Bytes node, TextBuilder& text) {
  const Bytes list = BytesOfField(field, node);
  PrintEach(text, list.size() / sizeof(uint32_t), u',',
            [&](size_t index) { text.AppendFormat(u"0x%x", Load<uint32_t>(list, index * sizeof(uint32_t))); });
}

Result<void> ParseHexList(const Field&, Text text, Buffer& node) {
  while (!text.empty()) {
    const auto number = static_cast<uint32_t>(TRY(ParseNumber(TakeField(text, u','), sizeof(uint32_t))));
    TRY(node.AppendAll(BytesOf(number)));
  }
  return {};
}

}  // namespace

constexpr Codec kHex{PrintHex, ParseNumberField};
constexpr Codec kDecimal{PrintDecimal, ParseNumberField};
constexpr Codec kChoice{PrintChoice, ParseChoice};
constexpr Codec kEisaId{PrintEisaId, ParseEisaId};
constexpr Codec kGuid{PrintGuid, ParseGuid};
constexpr Codec kHexBytes{PrintHexBytes, ParseHexByteField};
constexpr Codec kBigEndianHex{PrintBigEndianHex, ParseBigEndianHex};
constexpr Codec kDashedIdentifier{PrintDashedIdentifier, ParseDashedIdentifier};
constexpr Codec kIpAddress{PrintIpAddressField, ParseIpAddressField};
constexpr Codec kMacAddress{PrintMacAddress, ParseHexByteField};
constexpr Codec kPartitionSignature{PrintPartitionSignature, ParsePartitionSignature};
constexpr Codec kAddressList{PrintAddressList, ParseAddressList};
constexpr Codec kAcpiTexts{PrintAcpiTexts, ParseAcpiTexts};
constexpr Codec kAsciiTail{PrintAsciiTail, ParseAsciiTail};
constexpr Codec kTerminatedAsciiTail{PrintAsciiTail, ParseTerminatedAsciiTail};
constexpr Codec kQuotedWideTail{PrintQuotedWideTail, ParseQuotedWideTail};
constexpr Codec kHexList{PrintHexList, ParseHexList};

}  // namespace lumvo::firmware_core::devices::path_services
