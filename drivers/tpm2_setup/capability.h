// What the TCG2 page asks the TPM itself, through TCG2's SubmitCommand, and the texts that it makes of the answers.
// Every reply is read only as far as the bytes received go; one that claims more is a device error.
#pragma once

#include <array>

#include "base/memory/bytes.h"
#include "base/print/text_builder.h"
#include "uefi/protocol/tcg2.h"

namespace lumvo::drivers::tpm2_setup {

inline constexpr size_t kLongestCapabilityResponse = 1035;

// The part of a GetCapability reply after its header: the flag, then the capability and its list.
struct CapabilityReply {
  bool more_data;
  Bytes data;
};

// EFI_DEVICE_ERROR for a reply shorter than a header and the flag, one whose size field is below that or beyond the
// bytes received, and one with a failure code.
Result<CapabilityReply> ParseCapabilityReply(Bytes received);

// Sends TPM2_GetCapability for one property and copies its data out; EFI_NOT_FOUND without TCG2, EFI_DEVICE_ERROR when
// the data do not fit `data`. Gives how many bytes were copied.
Result<size_t> QueryTpmCapability(EFI_TCG2_PROTOCOL* tcg2, uint32_t capability, uint32_t property, bool& more_data,
                                  MutableBytes data);

// The PCR banks that a TPM_CAP_PCRS reply lists, with whether any PCR of each is selected.
struct PcrBank {
  uint16_t algorithm;
  bool active;
};
struct PcrBankList {
  size_t count = 0;
  std::array<PcrBank, 5> banks{};
};
// EFI_DEVICE_ERROR for a list that is cut short, of more than five banks, or with a selection of four bytes or more.
Result<PcrBankList> ParsePcrBanks(Bytes data);

// Whether the first attribute word of a TPM_CAP_COMMANDS reply is that of the command; EFI_DEVICE_ERROR when the reply
// holds none.
Result<bool> ListsCommand(Bytes data, uint32_t command);

// The value of a TPM_CAP_TPM_PROPERTIES reply for the property asked; EFI_DEVICE_ERROR when it names another or is
// cut short. In the TPM's byte order.
Result<uint32_t> ParsePropertyValue(Bytes data, uint32_t property);

// The manufacturer's four letters as they stand, and the firmware version's two words in this machine's order.
Result<uint32_t> ReadTpmManufacturerId(EFI_TCG2_PROTOCOL* tcg2);
Result<std::pair<uint32_t, uint32_t>> ReadTpmFirmwareVersion(EFI_TCG2_PROTOCOL* tcg2);

// "SHA1", "SHA256" ... after a ", " when the text has something already; nothing for an algorithm without a name.
void AppendTpmAlgorithmName(uint16_t algorithm, TextBuilder& text);
// The names of TCG2's hash bits (0 SHA1 to 4 SM3_256).
Result<String> DescribeHashBitmap(uint32_t bitmap);

// "%02d%02d" of the two halves, each whole: swtpm's 0x20191023 gives "82174131".
void FormatTwoDecimals(std::span<char, 11> buffer, uint16_t a, uint16_t b);

// The manufacturer's three or four letters and the firmware version's halves, as the ACPI table's HID.
Result<String> FormatHid(uint32_t manufacturer, uint32_t firmware_version_1);

}  // namespace lumvo::drivers::tpm2_setup
