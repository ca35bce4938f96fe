// What a TPM might answer the TCG2 page's GetCapability with: the reply, then each list read from its data.
#include "drivers/tpm2_setup/capability.h"
#include "tests/fuzz/fuzz.h"
#include "uefi/industry/tpm.h"

using namespace lumvo;
using namespace lumvo::drivers::tpm2_setup;
using tests::Require;

FUZZ(input) {
  const auto reply = ParseCapabilityReply(input);
  if (!reply) return;
  // The data lie within what was received, after the header and the flag.
  Require(reply->data.data() == input.data() + 11 && reply->data.size() + 11 <= input.size());
  if (const auto banks = ParsePcrBanks(reply->data)) {
    Require(banks->count <= banks->banks.size());
    TextBuilder names;
    for (const PcrBank& bank : std::span(banks->banks).first(banks->count))
      AppendTpmAlgorithmName(bank.algorithm, names);
    Require(names.Finish().has_value());
  }
  Ignore(ListsCommand(reply->data, 0x124));
  if (const auto value = ParsePropertyValue(reply->data, TPM_PT_FIRMWARE_VERSION_1)) {
    const auto hid = FormatHid(*value, std::byteswap(*value));
    Require(hid && hid->View().size() <= 16);
  }
}
