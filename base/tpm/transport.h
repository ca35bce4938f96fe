// Carries commands to the TPM and its responses back, at locality 0. It needs no firmware services, so the DXE phase
// uses it too.
#pragma once

#include "base/containers/function_view.h"
#include "base/machine/pm_timer.h"
#include "base/memory/bytes.h"
#include "uefi/industry/tpm.h"
#include "uefi/lumvo/tpm_state.h"

namespace lumvo::inline base::tpm {

TpmInterface DetectTpmInterface();
bool HasCrbIdleBypass();

enum class Generation { kTpm12, kTpm20 };

class Transport {
 public:
  // EFI_NOT_FOUND for what is no interface, EFI_UNSUPPORTED on a machine without a power-management timer.
  static Result<Transport> Open(TpmInterface interface, bool idle_bypass = false);

  // EFI_NOT_FOUND when nothing is there, EFI_TIMEOUT when the locality is not granted.
  Result<void> RequestLocality0() const;

  // Gives the start of the buffer that the response fills, which is at least a header. Failures:
  //   EFI_DEVICE_ERROR       the TPM stays silent, or gives a size below that of a header
  //   EFI_UNSUPPORTED        it is of the other generation
  //   EFI_BUFFER_TOO_SMALL   the response does not fit, or the TPM expects more than the command
  Result<Bytes> SendTpmCommand(Bytes command, MutableBytes buffer, Generation generation = Generation::kTpm20) const;

  const PmTimer& Timer() const { return timer_; }

 private:
  Transport(TpmInterface interface, bool idle_bypass, PmTimer timer)
      : interface_(interface), idle_bypass_(idle_bypass), timer_(timer) {}

  bool Poll(uint32_t microseconds, FunctionView<bool()> is_done) const;
  template <class Register>
  bool WaitTpmRegister(Register::Value set, Register::Value clear, uint32_t microseconds) const;

  bool RequestTisLocality0() const;
  Result<size_t> ReadTpmBurstCount() const;
  Result<void> WriteFifo(Bytes bytes) const;
  Result<void> ReadFifo(MutableBytes bytes) const;
  Result<void> RunFifoCommand(Generation generation) const;
  Result<Bytes> SendThroughFifo(Bytes command, MutableBytes buffer, Generation generation) const;

  bool RequestCrbLocality0() const;
  bool TryToMakeCrbReady() const;
  Result<void> MakeCrbReady() const;
  Result<void> RunCrbCommand() const;
  Result<Bytes> SendThroughCrb(Bytes command, MutableBytes buffer) const;

  TpmInterface interface_;
  bool idle_bypass_;
  PmTimer timer_;
};

}  // namespace lumvo::inline base::tpm
