// A driver that says on the serial line when each phase of the boot ends. It is meant to be the first that starts.
#include "base/services/event.h"
#include "tests/images/early_boot/report.h"
#include "uefi/protocol/cpu_io.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/smbios.h"

namespace lumvo {
namespace {

// Main sets up one event for each row of kPhases, and Mark writes the row's name when that event
// is signalled. Rows tied to an event group join it; the others are signalled when their protocol
// is installed. The events outlast Main.
struct Phase {
  const char* name;
  const EFI_GUID& ends_with;
  bool is_event_group;
};

constexpr Phase kPhases[] = {
    {"runtime services and portable parts", EFI_CPU_IO2_PROTOCOL::kGuid, false},
    {"PCI, ACPI and SMBIOS", EFI_SMBIOS_PROTOCOL::kGuid, false},
    {"drivers", EFI_END_OF_DXE_EVENT_GROUP_GUID, true},
    {"consoles and disks", EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, false},
    {"boot options", EFI_EVENT_GROUP_READY_TO_BOOT, true},
};

void Mark(EFI_EVENT event, void* name) {
  tests::Report("@%a\n", static_cast<const char*>(name));
  // Closing the event keeps each mark to one line, since a protocol may be installed on several
  // handles and would signal again.
  Ignore(BootServices().CloseEvent(event));
}

}  // namespace

EFI_STATUS Main() {
  tests::Report("@QEMU, reset, PEI and the DXE core\n");
  for (const Phase& phase : kPhases) {
    const Notify mark{Mark, const_cast<char*>(phase.name)};
    Event event = TRY(phase.is_event_group ? Event::CreateInGroup(phase.ends_with, TPL_NOTIFY, mark)
                                           : Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, mark));
    void* registration = nullptr;
    if (!phase.is_event_group) TRY(BootServices().RegisterProtocolNotify(&phase.ends_with, event.Get(), &registration));
    // Without this the destructor would close the event before its phase ends.
    event.Release();
  }
  return EFI_SUCCESS;
}

}  // namespace lumvo
