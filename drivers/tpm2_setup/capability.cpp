// TPM2_GetCapability through TCG2, and its replies read within what was received.
#include "drivers/tpm2_setup/capability.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/print/format.h"
#include "uefi/industry/tpm.h"

namespace lumvo::drivers::tpm2_setup {
namespace {

// A header, the flag and at least a byte of data.
constexpr size_t kShortestReply = 12;
constexpr size_t kMaximumBanks = 5;
constexpr size_t kLongestSelection = 4;
constexpr uint32_t kCommandAttributeMask = 0x2000FFFF;

struct [[gnu::packed]] GetCapabilityCommand {
  uint16_t tag;
  uint32_t size;
  uint32_t code;
  uint32_t capability;
  uint32_t property;
  uint32_t property_count;
};
static_assert(sizeof(GetCapabilityCommand) == 22);

struct NamedAlgorithm {
  uint16_t algorithm;
  AsciiText name;
};
constexpr NamedAlgorithm kAlgorithmNames[] = {
    {TPM_ALG_SHA1, "SHA1"},     {TPM_ALG_SHA256, "SHA256"},   {TPM_ALG_SHA384, "SHA384"},
    {TPM_ALG_SHA512, "SHA512"}, {TPM_ALG_SM3_256, "SM3_256"},
};

Result<uint32_t> QueryProperty(EFI_TCG2_PROTOCOL* tcg2, uint32_t property) {
  bool more_data = false;
  std::array<uint8_t, kLongestCapabilityResponse> data;
  const size_t size = TRY(QueryTpmCapability(tcg2, TPM_CAP_TPM_PROPERTIES, property, more_data, data));
  return ParsePropertyValue(std::span(data).first(size), property);
}

}  // namespace

Result<CapabilityReply> ParseCapabilityReply(Bytes received) {
  ByteReader reader(received, EFI_DEVICE_ERROR);
  const auto header = TRY(reader.Read<TpmMessageHeader>());
  const uint32_t size = std::byteswap(header.Size);
  if (size < kShortestReply || size > received.size()) return EFI_DEVICE_ERROR;
  if (std::byteswap(header.Code) != TPM_RC_SUCCESS) return EFI_DEVICE_ERROR;
  const bool more_data = TRY(reader.Read<uint8_t>()) != 0;
  return CapabilityReply{more_data, received.subspan(reader.Position(), size - reader.Position())};
}

Result<size_t> QueryTpmCapability(EFI_TCG2_PROTOCOL* tcg2, uint32_t capability, uint32_t property, bool& more_data,
                                  MutableBytes data) {
  if (tcg2 == nullptr) return EFI_NOT_FOUND;
  GetCapabilityCommand command{
      .tag = std::byteswap(TPM_ST_NO_SESSIONS),
      .size = std::byteswap(uint32_t{sizeof(GetCapabilityCommand)}),
      .code = std::byteswap(TPM_CC_GetCapability),
      .capability = std::byteswap(capability),
      .property = std::byteswap(property),
      .property_count = std::byteswap(uint32_t{1}),
  };
  std::array<uint8_t, kLongestCapabilityResponse> response{};
  TRY(tcg2->SubmitCommand(tcg2, sizeof(command), reinterpret_cast<uint8_t*>(&command), response.size(),
                          response.data()));
  const CapabilityReply reply = TRY(ParseCapabilityReply(response));
  if (reply.data.size() > data.size()) return EFI_DEVICE_ERROR;
  more_data = reply.more_data;
  MemoryMove(data, reply.data);
  return reply.data.size();
}

Result<PcrBankList> ParsePcrBanks(Bytes data) {
  ByteReader reader(data, EFI_DEVICE_ERROR);
  TRY(reader.Skip(sizeof(uint32_t)));  // The capability.
  PcrBankList list{.count = TRY(reader.ReadBigEndian<uint32_t>())};
  if (list.count > kMaximumBanks) return EFI_DEVICE_ERROR;
  for (PcrBank& bank : std::span(list.banks).first(list.count)) {
    bank.algorithm = TRY(reader.ReadBigEndian<uint16_t>());
    const uint8_t select_size = TRY(reader.Read<uint8_t>());
    if (select_size >= kLongestSelection) return EFI_DEVICE_ERROR;
    bank.active = std::ranges::any_of(TRY(reader.Take(select_size)), std::identity{});
  }
  return list;
}

Result<bool> ListsCommand(Bytes data, uint32_t command) {
  ByteReader reader(data, EFI_DEVICE_ERROR);
  TRY(reader.Skip(sizeof(uint32_t)));  // The capability.
  if (TRY(reader.ReadBigEndian<uint32_t>()) == 0) return EFI_DEVICE_ERROR;
  return (TRY(reader.ReadBigEndian<uint32_t>()) & kCommandAttributeMask) == command;
}

Result<uint32_t> ParsePropertyValue(Bytes data, uint32_t property) {
  ByteReader reader(data, EFI_DEVICE_ERROR);
  TRY(reader.Skip(sizeof(uint32_t)));  // The capability.
  if (TRY(reader.ReadBigEndian<uint32_t>()) == 0) return EFI_DEVICE_ERROR;
  if (TRY(reader.ReadBigEndian<uint32_t>()) != property) return EFI_DEVICE_ERROR;
  return reader.Read<uint32_t>();
}

Result<uint32_t> ReadTpmManufacturerId(EFI_TCG2_PROTOCOL* tcg2) { return QueryProperty(tcg2, TPM_PT_MANUFACTURER); }

Result<std::pair<uint32_t, uint32_t>> ReadTpmFirmwareVersion(EFI_TCG2_PROTOCOL* tcg2) {
  const uint32_t first = std::byteswap(TRY(QueryProperty(tcg2, TPM_PT_FIRMWARE_VERSION_1)));
  const uint32_t second = std::byteswap(TRY(QueryProperty(tcg2, TPM_PT_FIRMWARE_VERSION_2)));
  return std::pair{first, second};
}

void AppendTpmAlgorithmName(uint16_t algorithm, TextBuilder& text) {
  const auto* named = std::ranges::find(kAlgorithmNames, algorithm, &NamedAlgorithm::algorithm);
  if (named == std::end(kAlgorithmNames)) return;
  if (!text.View().empty()) text.Append(u", ");
  text.AppendFormat(u"%a", named->name);
}

Result<String> DescribeHashBitmap(uint32_t bitmap) {
  TextBuilder text;
  for (size_t bit = 0; bit < std::size(kAlgorithmNames); ++bit) {
    if ((bitmap & (1U << bit)) != 0) AppendTpmAlgorithmName(kAlgorithmNames[bit].algorithm, text);
  }
  return text.Finish();
}

void FormatTwoDecimals(std::span<char, 11> buffer, uint16_t a, uint16_t b) { FormatAscii(buffer, "%02d%02d", a, b); }

Result<String> FormatHid(uint32_t manufacturer, uint32_t firmware_version_1) {
  std::array<char, 5> letters{};
  MemoryMove(MutableBytesOf(letters).first(sizeof(manufacturer)), BytesOf(manufacturer));
  const size_t letter_count = letters[3] == '\0' || letters[3] == ' ' ? 3 : 4;
  std::array<char, 11> digits;
  FormatTwoDecimals(digits, static_cast<uint16_t>(firmware_version_1 >> 16), static_cast<uint16_t>(firmware_version_1));
  return FormatText(u"%a%a", AsciiText(letters.data(), letter_count), AsciiText(digits.data()));
}

}  // namespace lumvo::drivers::tpm2_setup
