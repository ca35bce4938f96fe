// Calls TCG2 as an operating system's loader might, the wrong way too, and prints what each call answers, a line each:
// "name status". A test compares the lines with what the protocol must answer.
#include <array>

#include "base/print/console.h"
#include "base/services/protocol.h"
#include "uefi/protocol/tcg2.h"

namespace lumvo {
namespace {

void Say(const char16_t* name, EFI_STATUS status) { PrintToConsole(u"%s %r\r\n", name, status); }

// An event of the header's own layout with four bytes of data, for PCR 16, which the debugging of a platform owns.
struct [[gnu::packed]] SmallEvent {
  EFI_TCG2_EVENT event;
  uint8_t more[3];
};

SmallEvent MakeEvent(uint32_t pcr) {
  SmallEvent small{};
  small.event.Size = sizeof(small);
  small.event.Header = {.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER),
                        .HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION,
                        .PCRIndex = pcr,
                        .EventType = 0x0000000D};  // EV_IPL
  return small;
}

}  // namespace

EFI_STATUS Main() {
  auto* tcg2 = FindProtocolInterface<EFI_TCG2_PROTOCOL>();
  if (tcg2 == nullptr) {
    Say(u"locate", EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  EFI_TCG2_BOOT_SERVICE_CAPABILITY capability{.Size = 28};
  Say(u"capability-short", tcg2->GetCapability(tcg2, &capability));
  PrintToConsole(u"size %d\r\n", capability.Size);
  capability.Size = sizeof(capability);
  Say(u"capability", tcg2->GetCapability(tcg2, &capability));
  PrintToConsole(u"present %d logs %x\r\n", capability.TPMPresentFlag, capability.SupportedEventLogs);

  EFI_PHYSICAL_ADDRESS location = 0, last = 0;
  BOOLEAN truncated = true;
  Say(u"log-1.2", tcg2->GetEventLog(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2, &location, &last, &truncated));
  Say(u"log", tcg2->GetEventLog(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, &location, &last, &truncated));
  PrintToConsole(u"truncated %d ordered %d\r\n", truncated, location != 0 && last >= location);

  const uint8_t data[] = {1, 2, 3, 4};
  SmallEvent event = MakeEvent(16);
  Say(u"extend", tcg2->HashLogExtendEvent(tcg2, 0, AddressOf(data), sizeof(data), &event.event));
  Say(u"extend-only",
      tcg2->HashLogExtendEvent(tcg2, EFI_TCG2_EXTEND_ONLY, AddressOf(data), sizeof(data), &event.event));
  Say(u"no-data", tcg2->HashLogExtendEvent(tcg2, 0, 0, sizeof(data), &event.event));
  Say(u"no-event", tcg2->HashLogExtendEvent(tcg2, 0, AddressOf(data), sizeof(data), nullptr));
  SmallEvent past = MakeEvent(24);
  Say(u"pcr-24", tcg2->HashLogExtendEvent(tcg2, 0, AddressOf(data), sizeof(data), &past.event));
  SmallEvent odd = MakeEvent(16);
  odd.event.Header.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER) + 1;
  Say(u"header-size", tcg2->HashLogExtendEvent(tcg2, 0, AddressOf(data), sizeof(data), &odd.event));
  SmallEvent cut = MakeEvent(16);
  cut.event.Size = 4;
  Say(u"event-size", tcg2->HashLogExtendEvent(tcg2, 0, AddressOf(data), sizeof(data), &cut.event));
  Say(u"not-pe", tcg2->HashLogExtendEvent(tcg2, PE_COFF_IMAGE, AddressOf(data), sizeof(data), &event.event));

  // TPM2_GetRandom of 16 bytes: its reply does not fit a block of 12 bytes.
  std::array<uint8_t, 12> command = {0x80, 0x01, 0, 0, 0, 12, 0, 0, 0x01, 0x7B, 0, 16};
  std::array<uint8_t, 64> reply{};
  Say(u"command", tcg2->SubmitCommand(tcg2, command.size(), command.data(), reply.size(), reply.data()));
  Say(u"command-small", tcg2->SubmitCommand(tcg2, command.size(), command.data(), 12, reply.data()));
  Say(u"command-null", tcg2->SubmitCommand(tcg2, command.size(), nullptr, reply.size(), reply.data()));
  uint32_t banks = 0;
  Say(u"banks", tcg2->GetActivePcrBanks(tcg2, &banks));
  PrintToConsole(u"active %x\r\n", banks);
  return EFI_SUCCESS;
}

}  // namespace lumvo
