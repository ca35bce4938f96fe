// The end of the boot services and the move to virtual addresses, as the runtime services see them.
#include "firmware_core/runtime/phase.h"

#include "base/image/image.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "base/services/table_crc.h"

namespace lumvo::firmware_core::runtime {
namespace {

constinit Registry* registry = nullptr;
constinit bool addresses_are_virtual = false;

// The operating system's map, only while SetVirtualAddressMap runs.
constinit Bytes virtual_map;
constinit size_t virtual_map_stride = 0;

void ConvertTables() {
  EFI_SYSTEM_TABLE& system = SystemTable();
  EFI_RUNTIME_SERVICES& services = RuntimeServices();
  const MutableBytes members = MutableBytesOf(services).subspan(sizeof(services.Hdr));
  for (size_t offset = 0; offset < members.size(); offset += sizeof(void*)) {
    void* member = Load<void*>(members, offset);
    Convert(member);
    Store(members, offset, member);
  }
  UpdateTableCrc(services.Hdr);
  Convert(system.FirmwareVendor);
  Convert(system.ConfigurationTable);
  Convert(system.RuntimeServices);
  UpdateTableCrc(system.Hdr);
}

// This image is among them: afterwards nothing may be called through one of its pointers.
void RelocateImages() {
  for (const RuntimeImage& each : registry->images) {
    void* target = each.image.memory.data();
    Convert(target);
    Ignore(RelocateRunningImage(each.image, AddressOf(target), each.fixups));
  }
}

}  // namespace

Result<void> FollowBootPhase() {
  registry = TRY(LocateProtocol<Registry>());
  return {};
}

bool AtRuntime() { return addresses_are_virtual || registry->boot_services_ended; }

Exclusion::Exclusion() {
  if (!AtRuntime()) old_tpl_ = BootServices().RaiseTPL(TPL_NOTIFY);
}

Exclusion::~Exclusion() {
  if (old_tpl_ != 0) BootServices().RestoreTPL(old_tpl_);
}

EFI_STATUS SetVirtualAddressMap(size_t map_size, size_t descriptor_size, uint32_t descriptor_version,
                                const EFI_MEMORY_DESCRIPTOR* map) {
  if (addresses_are_virtual || !AtRuntime()) return EFI_UNSUPPORTED;
  if (map == nullptr || descriptor_version != EFI_MEMORY_DESCRIPTOR_VERSION || descriptor_size < sizeof(*map)) {
    return EFI_INVALID_PARAMETER;
  }
  addresses_are_virtual = true;
  virtual_map = BytesAt(map, map_size);
  virtual_map_stride = descriptor_size;
  for (const AddressChangeListener& listener : registry->listeners) listener.notify(listener.event, listener.context);
  ConvertTables();
  RelocateImages();
  virtual_map = {};
  return EFI_SUCCESS;
}

EFI_STATUS ConvertPointer(size_t disposition, void** address) {
  if (address == nullptr) return EFI_INVALID_PARAMETER;
  if (*address == nullptr) return (disposition & EFI_OPTIONAL_PTR) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  for (size_t offset = 0; const auto range = ReadAt<EFI_MEMORY_DESCRIPTOR>(virtual_map, offset);
       offset += virtual_map_stride) {
    const uint64_t distance = AddressOf(*address) - range->PhysicalStart;
    if ((range->Attribute & EFI_MEMORY_RUNTIME) == 0 || distance / EFI_PAGE_SIZE >= range->NumberOfPages) continue;
    *address = PointerAt(range->VirtualStart + distance);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

Result<void> OnAddressChange(Notify notify) {
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, notify)).Release();
  return {};
}

}  // namespace lumvo::firmware_core::runtime
