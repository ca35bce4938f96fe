// The input is what a TPM responds to every command, through either interface.
#include "base/tpm/commands.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/pei/fake_tpm.h"

using namespace lumvo;
using namespace lumvo::tpm;
using tests::FakeTpmMachine;
using tests::Require;

FUZZ(input) {
  if (input.empty()) return;  // That is silence, which takes a minute and a half of the fake's time.
  for (const uint32_t id : {FakeTpmMachine::kFifo, FakeTpmMachine::kCrb}) {
    FakeTpmMachine machine(id);
    machine.responses.assign(4, {input.begin(), input.end()});
    const Transport transport = *Transport::Open(DetectTpmInterface());
    Require(transport.RequestLocality0().has_value());
    Ignore(SendGetTicks(transport));
    Ignore(SendStartup(transport, TPM_SU_CLEAR));
    ProtectPlatformHierarchy(transport);
    const size_t password_length = machine.commands.back().size() - 29;
    Require(password_length >= SHA1_DIGEST_SIZE && password_length <= SHA512_DIGEST_SIZE && machine.IsAtRest());
  }
}
