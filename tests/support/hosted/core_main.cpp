// The firmware core of a hosted machine: the real machine's start, without its devices and its boot selection.
#include "firmware_core/dxe/core.h"
#include "firmware_core/dxe/dispatcher.h"
#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/priority.h"
#include "firmware_core/parts/portable_parts.h"
#include "tests/support/hosted/core_entry.h"

using namespace lumvo;
using namespace lumvo::firmware_core;

IMAGE_ENTRY EFI_STATUS ImageEntry(const tests::CoreStart& start, EFI_HANDLE& image) {
  TRY(dxe::StartServices(start.platform, start.hob_list));
  start.attach(SystemTable(), {dxe::HandleTimerInterrupt, dxe::CurrentTpl});
  TRY(dxe::StartImageServices(start.hob_list));
  TRY(runtime::InstallRuntimeServices(start.board));
  parts::InstallFirstParts();
  dxe::DispatchAPriori();
  parts::InstallPortableParts();
  Ignore(dxe::Dispatch());
  image = ImageHandle();
  return EFI_SUCCESS;
}
