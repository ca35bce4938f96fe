// The handshakes of the FIFO and CRB interfaces. Every wait has an end.
#include "base/tpm/transport.h"

#include <algorithm>

#include "base/containers/scope_exit.h"
#include "base/machine/io.h"

namespace lumvo::inline base::tpm {
namespace {

// In microseconds.
constexpr uint32_t kPollInterval = 30;
constexpr uint32_t kCrbStateTimeout = 200'000;
constexpr uint32_t kHandshakeTimeout = 750'000;
constexpr uint32_t kShortCommandTimeout = 2'000'000;
constexpr uint32_t kLongCommandTimeout = 90'000'000;

constexpr int kCrbAttempts = 3;

template <class Register>
Register::Value Read() {
  return ReadMmio<typename Register::Value>(Register::kAddress);
}

template <class Register>
void Write(typename Register::Value value) {
  WriteMmio<typename Register::Value>(Register::kAddress, value);
}

bool IsBusEmpty() { return Read<TpmAccess>() == TpmAccess::kNoDevice; }

bool IsResponseTagOf(Generation generation, uint16_t tag) {
  if (generation == Generation::kTpm20) return tag != TPM_TAG_RSP_COMMAND;
  return tag >= TPM_TAG_RSP_COMMAND && tag <= TPM_TAG_RSP_AUTH2_COMMAND;
}

// `read` fills a part of the buffer with the next bytes of the response.
Result<Bytes> ReceiveResponse(MutableBytes buffer, Generation generation,
                              FunctionView<Result<void>(MutableBytes)> read) {
  TRY(read(TRY(Slice(buffer, 0, sizeof(TpmMessageHeader), EFI_BUFFER_TOO_SMALL))));
  const auto header = Load<TpmMessageHeader>(buffer);
  if (!IsResponseTagOf(generation, std::byteswap(header.Tag))) return EFI_UNSUPPORTED;
  const MutableBytes response = TRY(Slice(buffer, 0, std::byteswap(header.Size), EFI_BUFFER_TOO_SMALL));
  if (response.size() < sizeof(header)) return EFI_DEVICE_ERROR;
  TRY(read(response.subspan(sizeof(header))));
  return Bytes(response);
}

void PutInCrb(Bytes command) {
  for (uint64_t address = kTpmDataBuffer; const uint8_t byte : command) WriteMmio<uint8_t>(address++, byte);
  WriteMmio<uint32_t>(kTpmCommandAddressHigh, 0);
  WriteMmio<uint32_t>(kTpmCommandAddressLow, kTpmDataBuffer);
  WriteMmio<uint32_t>(kTpmCommandSize, kTpmDataBufferSize);
  WriteMmio<uint64_t>(kTpmResponseAddress, kTpmDataBuffer);
  WriteMmio<uint32_t>(kTpmResponseSize, kTpmDataBufferSize);
}

}  // namespace

TpmInterface DetectTpmInterface() {
  using Id = TpmInterfaceId;
  using Capability = TpmInterfaceCapability;
  if (IsBusEmpty()) return TpmInterface::kNone;
  const uint32_t id = Read<Id>();
  const bool made_for_tpm20 = (Read<Capability>() & Capability::kVersionMask) == Capability::kVersionForTpm20;
  const uint32_t type = id & Id::kTypeAndVersionMask;
  if (type == Id::kCrb && (id & Id::kCrbCapable) != 0) return TpmInterface::kCrb;
  if (type == Id::kFifo && (id & Id::kFifoCapable) != 0 && made_for_tpm20) return TpmInterface::kFifo;
  return (id & Id::kTypeMask) == Id::kTis ? TpmInterface::kTis : TpmInterface::kNone;
}

bool HasCrbIdleBypass() { return (Read<TpmInterfaceId>() & TpmInterfaceId::kCrbIdleBypass) != 0; }

Result<Transport> Transport::Open(TpmInterface interface, bool idle_bypass) {
  if (interface >= TpmInterface::kNone) return EFI_NOT_FOUND;
  return Transport(interface, idle_bypass, TRY(PmTimer::Locate()));
}

bool Transport::Poll(uint32_t microseconds, FunctionView<bool()> is_done) const {
  for (uint32_t waited = 0; waited < microseconds; waited += kPollInterval) {
    if (is_done()) return true;
    timer_.StallMicroseconds(kPollInterval);
  }
  return false;
}

template <class Register>
bool Transport::WaitTpmRegister(Register::Value set, Register::Value clear, uint32_t microseconds) const {
  return Poll(microseconds, [=] { return (Read<Register>() & (set | clear)) == set; });
}

Result<void> Transport::RequestLocality0() const {
  if (IsBusEmpty()) return EFI_NOT_FOUND;
  const bool granted = interface_ == TpmInterface::kCrb ? RequestCrbLocality0() : RequestTisLocality0();
  return granted ? EFI_SUCCESS : EFI_TIMEOUT;
}

Result<Bytes> Transport::SendTpmCommand(Bytes command, MutableBytes buffer, Generation generation) const {
  if (interface_ != TpmInterface::kCrb) return SendThroughFifo(command, buffer, generation);
  if (generation == Generation::kTpm12) return EFI_UNSUPPORTED;
  return SendThroughCrb(command, buffer);
}

bool Transport::RequestTisLocality0() const {
  Write<TpmAccess>(TpmAccess::kRequestUse);
  return WaitTpmRegister<TpmAccess>(TpmAccess::kValid | TpmAccess::kActiveLocality, 0, kHandshakeTimeout);
}

// How many bytes the FIFO takes, or gives, without a wait.
Result<size_t> Transport::ReadTpmBurstCount() const {
  uint8_t count[sizeof(uint16_t)];
  const auto read_count = [&] {
    for (uint64_t address = kTpmBurstCount; uint8_t& byte : count) byte = ReadMmio<uint8_t>(address++);
    return Load<uint16_t>(count) != 0;
  };
  if (!Poll(kHandshakeTimeout, read_count)) return EFI_DEVICE_ERROR;
  return Load<uint16_t>(count);
}

Result<void> Transport::WriteFifo(Bytes bytes) const {
  for (size_t burst = 0; const uint8_t byte : bytes) {
    if (burst == 0) burst = TRY(ReadTpmBurstCount());
    WriteMmio<uint8_t>(kTpmDataFifo, byte);
    --burst;
  }
  return {};
}

Result<void> Transport::ReadFifo(MutableBytes bytes) const {
  for (size_t burst = 0; uint8_t& byte : bytes) {
    if (burst == 0) burst = TRY(ReadTpmBurstCount());
    byte = ReadMmio<uint8_t>(kTpmDataFifo);
    --burst;
  }
  return {};
}

// A command that is cancelled still has a response. A TPM 1.2 is only ever probed, and cannot cancel.
Result<void> Transport::RunFifoCommand(Generation generation) const {
  constexpr uint8_t kResponded = TpmStatus::kValid | TpmStatus::kDataAvailable;
  Write<TpmStatus>(TpmStatus::kGo);
  if (generation == Generation::kTpm20) {
    if (WaitTpmRegister<TpmStatus>(kResponded, 0, kLongCommandTimeout)) return {};
    WriteMmio<uint32_t>(TpmStatus::kAddress, TpmStatus::kCommandCancel);
  }
  return WaitTpmRegister<TpmStatus>(kResponded, 0, kShortCommandTimeout) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<Bytes> Transport::SendThroughFifo(Bytes command, MutableBytes buffer, Generation generation) const {
  Write<TpmStatus>(TpmStatus::kCommandReady);
  if (!WaitTpmRegister<TpmStatus>(TpmStatus::kCommandReady, 0, kShortCommandTimeout)) return EFI_DEVICE_ERROR;
  const ScopeExit end_command([] { Write<TpmStatus>(TpmStatus::kCommandReady); });
  TRY(WriteFifo(command));
  if (!WaitTpmRegister<TpmStatus>(TpmStatus::kValid, TpmStatus::kExpect, kHandshakeTimeout))
    return EFI_BUFFER_TOO_SMALL;
  TRY(RunFifoCommand(generation));
  return ReceiveResponse(buffer, generation, [this](MutableBytes part) { return ReadFifo(part); });
}

bool Transport::RequestCrbLocality0() const {
  Write<TpmLocalityControl>(TpmLocalityControl::kRequestAccess);
  return WaitTpmRegister<TpmLocalityStatus>(TpmLocalityStatus::kGranted, 0, kHandshakeTimeout);
}

bool Transport::TryToMakeCrbReady() const {
  if (!idle_bypass_ && !WaitTpmRegister<TpmControlStatus>(TpmControlStatus::kIdle, 0, kCrbStateTimeout)) return false;
  Write<TpmControlRequest>(TpmControlRequest::kCommandReady);
  return WaitTpmRegister<TpmControlRequest>(0, TpmControlRequest::kCommandReady, kCrbStateTimeout) &&
         WaitTpmRegister<TpmControlStatus>(0, TpmControlStatus::kIdle, kCrbStateTimeout);
}

Result<void> Transport::MakeCrbReady() const {
  for (int attempt = 1; !TryToMakeCrbReady(); ++attempt) {
    if (attempt == kCrbAttempts) return EFI_DEVICE_ERROR;
    Write<TpmControlRequest>(TpmControlRequest::kGoIdle);
  }
  return {};
}

Result<void> Transport::RunCrbCommand() const {
  Write<TpmControlStart>(TpmControlStart::kStart);
  if (WaitTpmRegister<TpmControlStart>(0, TpmControlStart::kStart, kLongCommandTimeout)) return {};
  Write<TpmControlCancel>(TpmControlCancel::kCancel);
  const bool ended = WaitTpmRegister<TpmControlStart>(0, TpmControlStart::kStart, kShortCommandTimeout);
  Write<TpmControlCancel>(0);
  return ended ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<Bytes> Transport::SendThroughCrb(Bytes command, MutableBytes buffer) const {
  const ScopeExit go_idle([] { Write<TpmControlRequest>(TpmControlRequest::kGoIdle); });
  TRY(MakeCrbReady());
  PutInCrb(command);
  TRY(RunCrbCommand());
  uint64_t address = kTpmDataBuffer;
  return ReceiveResponse(buffer.first(std::min<size_t>(buffer.size(), kTpmDataBufferSize)), Generation::kTpm20,
                         [&](MutableBytes part) {
                           for (uint8_t& byte : part) byte = ReadMmio<uint8_t>(address++);
                           return Result<void>();
                         });
}

}  // namespace lumvo::inline base::tpm
