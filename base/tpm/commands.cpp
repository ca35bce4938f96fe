// Builds the commands, and reads what little the firmware needs of their responses.
#include "base/tpm/commands.h"

#include <algorithm>
#include <array>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base::tpm {
namespace {

constexpr size_t kLongestCommand = 221;
constexpr size_t kLongestTicksResponse = 42;
constexpr size_t kLongestChangeAuthResponse = 147;
constexpr size_t kLongestCapabilityResponse = 1035;
constexpr size_t kLongestExtendResponse = 19;
constexpr size_t kLongestAllocateResponse = 32;

// Leaves nothing of itself on the stack, where the operating system could read it.
template <size_t kSize>
struct WipedBytes : std::array<uint8_t, kSize> {
  ~WipedBytes() { MemoryFillCore(this->data(), 0, kSize); }  // Unlike MemoryZero, this cannot be optimized away.
};

class Command {
 public:
  Command(uint16_t tag, uint32_t code) {
    writer_.Write(TpmMessageHeader{.Tag = std::byteswap(tag), .Code = std::byteswap(code)});
  }
  Command(const Command&) = delete;

  ByteWriter& Parameters() { return writer_; }

  Result<Bytes> Send(const Transport& transport, MutableBytes buffer, Generation generation = Generation::kTpm20) {
    const MutableBytes command = TRY(writer_.Finish());
    Store(command, offsetof(TpmMessageHeader, Size), std::byteswap(static_cast<uint32_t>(command.size())));
    return transport.SendTpmCommand(command, buffer, generation);
  }

 private:
  WipedBytes<kLongestCommand> bytes_;
  ByteWriter writer_{bytes_};
};

uint32_t ResponseCode(Bytes response) { return std::byteswap(Load<TpmMessageHeader>(response).Code); }

Result<TPMS_PCR_SELECTION> ReadBank(ByteReader& reader) {
  TPMS_PCR_SELECTION bank{};
  bank.hash = TRY(reader.ReadBigEndian<uint16_t>());
  bank.sizeofSelect = TRY(reader.Read<uint8_t>());
  if (bank.sizeofSelect > sizeof(bank.pcrSelect)) return EFI_DEVICE_ERROR;
  MemoryMove(bank.pcrSelect, TRY(reader.Take(bank.sizeofSelect)));
  return bank;
}

size_t DigestSize(uint16_t algorithm) {
  switch (algorithm) {
    case TPM_ALG_SHA256: return SHA256_DIGEST_SIZE;
    case TPM_ALG_SHA384: return SHA384_DIGEST_SIZE;
    case TPM_ALG_SHA512: return SHA512_DIGEST_SIZE;
    case TPM_ALG_SM3_256: return SM3_256_DIGEST_SIZE;
    default: return SHA1_DIGEST_SIZE;
  }
}

// A TPM takes no password that is longer than its largest digest.
size_t ChoosePasswordLength(const Transport& transport) {
  const TPML_PCR_SELECTION banks = ReadActivePcrBanks(transport).value_or(TPML_PCR_SELECTION{});
  size_t length = SHA1_DIGEST_SIZE;
  for (const auto& bank : std::span(banks.pcrSelections, banks.count)) length = std::max(length, DigestSize(bank.hash));
  return length;
}

// The jitter of the host's scheduling is all the randomness that every machine has this early.
void FillTimerRandomBytes(const PmTimer& timer, MutableBytes bytes) {
  for (uint8_t& byte : bytes) {
    byte = static_cast<uint8_t>(timer.Read());
    timer.StallMicroseconds(1);
  }
}

// The handle and the empty password's session, after which the caller writes the parameters.
ByteWriter& AuthorizeByPlatform(Command& command) {
  return command.Parameters()
      .WriteBigEndian(TPM_RH_PLATFORM)
      .WriteBigEndian(uint32_t{sizeof(TPMS_AUTH_COMMAND)})
      .Write(TPMS_AUTH_COMMAND{.sessionHandle = std::byteswap(TPM_RS_PW)});
}

Result<void> SendAuthorized(Command& command, const Transport& transport) {
  std::array<uint8_t, kLongestExtendResponse> buffer;
  return ResponseCode(TRY(command.Send(transport, buffer))) == TPM_RC_SUCCESS ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace

Result<void> SendGetTicks(const Transport& transport) {
  std::array<uint8_t, kLongestTicksResponse> buffer;
  return Command(TPM_TAG_RQU_COMMAND, TPM_ORD_GetTicks).Send(transport, buffer, Generation::kTpm12).Status();
}

Result<void> SendStartup(const Transport& transport, uint16_t type) {
  Command command(TPM_ST_NO_SESSIONS, TPM_CC_Startup);
  command.Parameters().WriteBigEndian(type);
  std::array<uint8_t, sizeof(TpmMessageHeader)> buffer;
  const uint32_t code = ResponseCode(TRY(command.Send(transport, buffer)));
  return code == TPM_RC_SUCCESS || code == TPM_RC_INITIALIZE ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<TPML_PCR_SELECTION> ReadActivePcrBanks(const Transport& transport) {
  constexpr uint32_t kFirstProperty = 0, kPropertyCount = 1;
  constexpr size_t kCountOffset = sizeof(TpmMessageHeader) + sizeof(BOOLEAN) + sizeof(TPM_CAP_PCRS);
  Command command(TPM_ST_NO_SESSIONS, TPM_CC_GetCapability);
  command.Parameters().WriteBigEndian(TPM_CAP_PCRS).WriteBigEndian(kFirstProperty).WriteBigEndian(kPropertyCount);
  std::array<uint8_t, kLongestCapabilityResponse> buffer;
  const Bytes response = TRY(command.Send(transport, buffer));
  if (ResponseCode(response) != TPM_RC_SUCCESS) return EFI_DEVICE_ERROR;

  ByteReader reader(response, EFI_DEVICE_ERROR);
  TRY(reader.Seek(kCountOffset));
  TPML_PCR_SELECTION banks{.count = TRY(reader.ReadBigEndian<uint32_t>())};
  if (banks.count > std::size(banks.pcrSelections)) return EFI_DEVICE_ERROR;
  for (size_t index = 0, first = reader.Position(); index < banks.count; ++index) {
    TRY(reader.Seek(first + index * sizeof(TPMS_PCR_SELECTION)));
    banks.pcrSelections[index] = TRY(ReadBank(reader));
  }
  return banks;
}

void ProtectPlatformHierarchy(const Transport& transport) {
  WipedBytes<SHA512_DIGEST_SIZE> longest_password;
  const MutableBytes password = std::span(longest_password).first(ChoosePasswordLength(transport));
  FillTimerRandomBytes(transport.Timer(), password);

  Command command(TPM_ST_SESSIONS, TPM_CC_HierarchyChangeAuth);
  command.Parameters()
      .WriteBigEndian(TPM_RH_PLATFORM)
      .WriteBigEndian(uint32_t{sizeof(TPMS_AUTH_COMMAND)})
      .Write(TPMS_AUTH_COMMAND{.sessionHandle = std::byteswap(TPM_RS_PW)})
      .WriteBigEndian(static_cast<uint16_t>(password.size()))
      .Write(password);
  WipedBytes<kLongestChangeAuthResponse> buffer;
  Ignore(command.Send(transport, buffer));
}

Result<void> ExtendPcr(const Transport& transport, uint32_t pcr, const DigestSet& digests) {
  Command command(TPM_ST_SESSIONS, TPM_CC_PCR_Extend);
  auto& parameters = command.Parameters()
                         .WriteBigEndian(pcr)
                         .WriteBigEndian(uint32_t{sizeof(TPMS_AUTH_COMMAND)})
                         .Write(TPMS_AUTH_COMMAND{.sessionHandle = std::byteswap(TPM_RS_PW)})
                         .WriteBigEndian(static_cast<uint32_t>(digests.count));
  for (const auto& digest : std::span(digests.digests).first(digests.count)) {
    parameters.WriteBigEndian(digest.algorithm).WriteBytes(digest.View());
  }
  std::array<uint8_t, kLongestExtendResponse> buffer;
  return ResponseCode(TRY(command.Send(transport, buffer))) == TPM_RC_SUCCESS ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<void> SendClearControl(const Transport& transport, bool disable) {
  Command command(TPM_ST_SESSIONS, TPM_CC_ClearControl);
  AuthorizeByPlatform(command).Write(uint8_t{disable});
  return SendAuthorized(command, transport);
}

Result<void> SendClear(const Transport& transport) {
  Command command(TPM_ST_SESSIONS, TPM_CC_Clear);
  AuthorizeByPlatform(command);
  return SendAuthorized(command, transport);
}

Result<void> SendChangeEps(const Transport& transport) {
  Command command(TPM_ST_SESSIONS, TPM_CC_ChangeEPS);
  AuthorizeByPlatform(command);
  return SendAuthorized(command, transport);
}

Result<void> SendHierarchyControl(const Transport& transport, uint32_t hierarchy, bool enable) {
  Command command(TPM_ST_SESSIONS, TPM_CC_HierarchyControl);
  AuthorizeByPlatform(command).WriteBigEndian(hierarchy).Write(uint8_t{enable});
  return SendAuthorized(command, transport);
}

Result<void> SendPcrAllocate(const Transport& transport, const TPML_PCR_SELECTION& supported, uint32_t banks) {
  constexpr uint8_t kEveryPcr[] = {0xFF, 0xFF, 0xFF}, kNoPcr[] = {0, 0, 0};
  Command command(TPM_ST_SESSIONS, TPM_CC_PCR_Allocate);
  auto& parameters = AuthorizeByPlatform(command).WriteBigEndian(supported.count);
  for (const auto& bank : std::span(supported.pcrSelections, supported.count)) {
    parameters.WriteBigEndian(bank.hash)
        .Write(uint8_t{sizeof(kEveryPcr)})
        .WriteBytes((BankBit(bank.hash) & banks) != 0 ? kEveryPcr : kNoPcr);
  }
  // After the header and the size of the parameters: whether the TPM took it.
  constexpr size_t kSuccessOffset = sizeof(TpmMessageHeader) + sizeof(uint32_t);
  std::array<uint8_t, kLongestAllocateResponse> buffer;
  const Bytes response = TRY(command.Send(transport, buffer));
  if (ResponseCode(response) != TPM_RC_SUCCESS) return EFI_DEVICE_ERROR;
  ByteReader reader(response, EFI_DEVICE_ERROR);
  TRY(reader.Seek(kSuccessOffset));
  return TRY(reader.Read<uint8_t>()) != 0 ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<TpmProperties> ReadTpmProperties(const Transport& transport) {
  constexpr uint32_t kPropertyCount = TPM_PT_MAX_RESPONSE_SIZE - TPM_PT_FIXED + 1;
  constexpr size_t kListOffset = sizeof(TpmMessageHeader) + sizeof(BOOLEAN) + sizeof(TPM_CAP_TPM_PROPERTIES);
  Command command(TPM_ST_NO_SESSIONS, TPM_CC_GetCapability);
  command.Parameters()
      .WriteBigEndian(TPM_CAP_TPM_PROPERTIES)
      .WriteBigEndian(TPM_PT_FIXED)
      .WriteBigEndian(kPropertyCount);
  std::array<uint8_t, kLongestCapabilityResponse> buffer;
  const Bytes response = TRY(command.Send(transport, buffer));
  if (ResponseCode(response) != TPM_RC_SUCCESS) return EFI_DEVICE_ERROR;

  ByteReader reader(response, EFI_DEVICE_ERROR);
  TRY(reader.Seek(kListOffset));
  TpmProperties properties;
  for (uint32_t count = TRY(reader.ReadBigEndian<uint32_t>()); count > 0; --count) {
    const uint32_t property = TRY(reader.ReadBigEndian<uint32_t>());
    const uint32_t value = TRY(reader.ReadBigEndian<uint32_t>());
    switch (property) {
      case TPM_PT_MANUFACTURER: properties.manufacturer = value; break;
      case TPM_PT_FIRMWARE_VERSION_1: properties.firmware_version_1 = value; break;
      case TPM_PT_FIRMWARE_VERSION_2: properties.firmware_version_2 = value; break;
      case TPM_PT_PCR_COUNT: properties.pcr_count = value; break;
      case TPM_PT_MAX_COMMAND_SIZE: properties.max_command_size = value; break;
      case TPM_PT_MAX_RESPONSE_SIZE: properties.max_response_size = value; break;
      default: break;
    }
  }
  return properties;
}

}  // namespace lumvo::inline base::tpm
