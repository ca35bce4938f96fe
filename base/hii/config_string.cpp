// Writes configuration strings and takes them apart, a field at a time, without reading past their end.
#include "base/hii/config_string.h"

#include "base/text/parse.h"

namespace lumvo::inline base {
namespace {

constexpr Text kGuid = u"GUID=";
constexpr Text kName = u"&NAME=";
constexpr Text kPath = u"&PATH=";
constexpr Text kAlternative = u"&ALTCFG=";
constexpr Text kOffset = u"&OFFSET=";
constexpr Text kWidth = u"&WIDTH=";
constexpr Text kValue = u"&VALUE=";
constexpr CHAR16 kSeparator = u'&';
constexpr size_t kDigitsPerByte = 2;
constexpr size_t kBitsPerDigit = 4;

// A header's fields have their bytes in memory order; a number has its highest byte first.
enum class ByteOrder { kMemory, kNumber };

Result<void> AppendField(String& text, Text marker, Bytes bytes, ByteOrder order) {
  constexpr Text kDigits = u"0123456789abcdef";
  TRY(text.Append(marker));
  size_t position = text.size();
  TRY(text.Resize(position + bytes.size() * kDigitsPerByte));
  for (size_t index = 0; index < bytes.size(); ++index) {
    const uint8_t byte = bytes[order == ByteOrder::kMemory ? index : bytes.size() - 1 - index];
    text[position++] = kDigits[byte / kDigits.size()];
    text[position++] = kDigits[byte % kDigits.size()];
  }
  return {};
}

// Four digits, unless the number needs more.
Result<void> AppendNumberField(String& text, Text marker, size_t number) {
  const size_t size = number > UINT16_MAX ? sizeof(number) : sizeof(uint16_t);
  return AppendField(text, marker, BytesOf(number).first(size), ByteOrder::kNumber);
}

Result<Text> TakeDigits(Text& rest, Text marker) {
  if (!rest.starts_with(marker)) return EFI_INVALID_PARAMETER;
  const Text digits = rest.substr(marker.size(), rest.find(kSeparator, marker.size()) - marker.size());
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigitChar)) return EFI_INVALID_PARAMETER;
  rest.remove_prefix(marker.size() + digits.size());
  return digits;
}

Result<size_t> TakeNumber(Text& rest, Text marker, size_t maximum) {
  const Text digits = TRY(TakeDigits(rest, marker));
  const auto number = ParseHexUint64(digits).Checked();
  if (digits.empty() || !number || *number > maximum) return EFI_INVALID_PARAMETER;
  return *number;
}

// The bytes of a header's field, which are a multiple of a unit.
Result<Buffer> ParseConfigValueText(Text& rest, Text marker, size_t unit) {
  const Text digits = TRY(TakeDigits(rest, marker));
  if (digits.size() % (unit * kDigitsPerByte) != 0) return EFI_INVALID_PARAMETER;
  Buffer bytes = TRY(Buffer::OfSize(digits.size() / kDigitsPerByte));
  if (!bytes.empty()) TRY(ParseHexBytes(digits, bytes));
  return bytes;
}

std::optional<Text> FieldBetween(Text text, Text start_marker, Text end_marker) {
  const size_t start = text.find(start_marker);
  const size_t end = text.find(end_marker, start);
  if (end == Text::npos) return std::nullopt;
  return text.substr(start, end - start);
}

}  // namespace

Text TakeConfigSection(Text& rest) {
  if (rest.starts_with(kSeparator)) rest.remove_prefix(1);
  const Text section = rest.substr(0, rest.find(u"&GUID="));
  rest.remove_prefix(section.size());
  return section;
}

Result<ConfigHdr> ConfigHdr::Parse(Text section) {
  Text rest = section;
  const Buffer guid = TRY(ParseConfigValueText(rest, kGuid, sizeof(EFI_GUID)));
  if (guid.size() != sizeof(EFI_GUID)) return EFI_INVALID_PARAMETER;
  ConfigHdr header{.guid = Load<EFI_GUID>(guid)};
  header.name = TRY(String::FromBytes(TRY(ParseConfigValueText(rest, kName, sizeof(CHAR16)))));
  for (CHAR16& character : header.name) character = std::byteswap(character);
  header.path = TRY(ParseConfigValueText(rest, kPath, sizeof(uint8_t)));
  header.text = section.substr(0, section.size() - rest.size());
  if (rest.starts_with(kAlternative)) header.alternative = TRY(TakeNumber(rest, kAlternative, UINT16_MAX));
  header.elements = rest;
  return header;
}

Result<String> BuildConfigHeader(const EFI_GUID& guid, Text name, Bytes path) {
  String header;
  TRY(AppendField(header, kGuid, BytesOf(guid), ByteOrder::kMemory));
  TRY(header.Append(kName));
  for (const CHAR16 character : name) TRY(AppendNumberField(header, {}, character));
  TRY(AppendField(header, kPath, path, ByteOrder::kMemory));
  return header;
}

Result<void> AppendAlternative(String& header, EFI_DEFAULT_ID id) {
  return AppendNumberField(header, kAlternative, id);
}

bool CompareConfigField(Text first, Text second, Text start_marker, Text end_marker) {
  const auto field = FieldBetween(first, start_marker, end_marker);
  return field && field == FieldBetween(second, start_marker, end_marker);
}

bool ConfigHeaderMatches(Text configuration, Text header) {
  return CompareConfigField(configuration, header, kGuid, kName) &&
         CompareConfigField(configuration, header, kName, kPath);
}

Result<void> ParseConfigHexNumber(Text digits, MutableBytes bytes) {
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigitChar)) return EFI_INVALID_PARAMETER;
  MemoryZero(bytes);
  for (size_t place = 0; place < digits.size() && place / kDigitsPerByte < bytes.size(); ++place) {
    const uint8_t digit = HexDigitValue(digits[digits.size() - 1 - place]);
    bytes[place / kDigitsPerByte] |= static_cast<uint8_t>(digit << place % kDigitsPerByte * kBitsPerDigit);
  }
  return {};
}

Result<Text> FindConfigField(Text elements, Text name) {
  while (!elements.empty()) {
    Text element = TakeField(elements, kSeparator);
    if (!element.empty() && TakeField(element, u'=') == name) return element;
  }
  return EFI_NOT_FOUND;
}

Result<uint64_t> ReadConfigFieldNumber(Text elements, Text name) {
  uint64_t number = 0;
  TRY(ParseConfigHexNumber(TRY(FindConfigField(elements, name)), MutableBytesOf(number)));
  return number;
}

Result<BlockElement> BlockElement::Take(Text& elements) {
  Text rest = elements;
  BlockElement element{};
  element.offset = TRY(TakeNumber(rest, kOffset, UINT32_MAX));
  element.width = TRY(TakeNumber(rest, kWidth, UINT32_MAX));
  element.range_text = elements.substr(0, elements.size() - rest.size());
  if (rest.starts_with(kValue)) element.value = TRY(TakeDigits(rest, kValue));
  elements = rest;
  return element;
}

Result<void> AppendBlockRequest(String& request, size_t offset, size_t width) {
  TRY(AppendNumberField(request, kOffset, offset));
  return AppendNumberField(request, kWidth, width);
}

Result<void> AppendBlockValue(String& response, size_t offset, Bytes value) {
  TRY(AppendBlockRequest(response, offset, value.size()));
  return AppendField(response, kValue, value, ByteOrder::kNumber);
}

Result<void> AnswerFromBlock(Text& elements, Bytes block, String& response) {
  for (Text rest = elements; !rest.empty(); elements = rest) {
    const BlockElement element = TRY(BlockElement::Take(rest));
    if (element.value) return EFI_INVALID_PARAMETER;
    const Bytes value = TRY(Slice(block, element.offset, element.width, EFI_DEVICE_ERROR));
    TRY(response.Append(element.range_text));
    TRY(AppendField(response, kValue, value, ByteOrder::kNumber));
  }
  return {};
}

Result<size_t> WriteToBlock(Text& elements, MutableBytes block) {
  const Text all = elements;
  size_t needed = 0;
  for (Text rest = all; !rest.empty(); elements = rest) {
    const BlockElement element = TRY(BlockElement::Take(rest));
    if (!element.value) return EFI_INVALID_PARAMETER;
    needed = std::max(needed, element.End());
  }
  if (needed > block.size()) {
    elements = all;
    return needed;
  }
  for (Text rest = all; !rest.empty();) {
    const BlockElement element = TRY(BlockElement::Take(rest));
    TRY(ParseConfigHexNumber(*element.value, block.subspan(element.offset, element.width)));
  }
  return needed;
}

Result<void> ApplyToBlock(Text& elements, MutableBytes block) {
  return TRY(WriteToBlock(elements, block)) > block.size() ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

}  // namespace lumvo::inline base
