// What the DXE core keeps in runtime memory for the runtime services, which outlive it: who must be told, and what must
// be relocated, when the operating system moves the firmware to virtual addresses.
#pragma once

#include "base/containers/list.h"
#include "base/formats/pe_image.h"
#include "uefi/boot_services.h"

namespace lumvo::firmware_core::runtime {

struct RuntimeImage : ListNode<> {
  LoadedPeImage image{};
  std::span<const uint64_t> fixups;
};

struct AddressChangeListener : ListNode<> {
  EFI_EVENT event = nullptr;
  EFI_EVENT_NOTIFY notify = nullptr;
  void* context = nullptr;
};

// Installed as a protocol on the core's handle.
struct Registry {
  static constexpr EFI_GUID kGuid = "5C0B7E52-91D4-4A6F-B3C8-2E7F41A9D063"_guid;

  List<RuntimeImage> images;
  List<AddressChangeListener> listeners;
  bool boot_services_ended = false;
};

}  // namespace lumvo::firmware_core::runtime
