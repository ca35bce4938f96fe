// The system table and the tables that hang from it.
#include "firmware_core/dxe/tables.h"

#include "base/services/adapter.h"
#include "base/services/table_crc.h"
#include "firmware_core/dxe/address_space.h"
#include "firmware_core/dxe/controllers.h"
#include "firmware_core/dxe/dispatcher.h"
#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/hand_over.h"
#include "firmware_core/dxe/images.h"
#include "firmware_core/dxe/install.h"
#include "firmware_core/dxe/locate.h"
#include "firmware_core/dxe/open.h"
#include "firmware_core/dxe/pages.h"
#include "firmware_core/dxe/platform.h"
#include "firmware_core/dxe/pool.h"
#include "firmware_core/dxe/priority.h"
#include "uefi/lumvo/firmware_identity.h"

namespace lumvo::firmware_core::dxe {
namespace {

constexpr size_t kMostConfigurationTables = 128;

constexpr auto kNotYet = Answer<EFI_NOT_AVAILABLE_YET>;

template <class Table>
constexpr EFI_TABLE_HEADER HeaderOf(uint64_t signature, uint32_t revision = EFI_2_70_SYSTEM_TABLE_REVISION) {
  return {.Signature = signature, .Revision = revision, .HeaderSize = sizeof(Table)};
}

EFI_STATUS Stall(size_t microseconds) {
  platform->Stall(Microseconds(std::min<uint64_t>(microseconds, UINT64_MAX / Microseconds(1))));
  return EFI_SUCCESS;
}

EFI_STATUS CalculateCrc32(const void* data, size_t size, uint32_t* crc) {
  if (data == nullptr || size == 0 || crc == nullptr) return EFI_INVALID_PARAMETER;
  *crc = Crc32(BytesAt(data, size));
  return EFI_SUCCESS;
}

void CopyMem(void* destination, const void* source, size_t size) {
  MemoryMove(MutableBytesAt(destination, size), BytesAt(source, size));
}

void SetMem(void* buffer, size_t size, uint8_t value) { MemoryFill(MutableBytesAt(buffer, size), value); }

constinit EFI_BOOT_SERVICES boot_services{
    .Hdr = HeaderOf<EFI_BOOT_SERVICES>(EFI_BOOT_SERVICES_SIGNATURE),
    .RaiseTPL = RaiseTpl,
    .RestoreTPL = RestoreTpl,
    .AllocatePages = AllocatePages,
    .FreePages = FreePages,
    .GetMemoryMap = GetMemoryMap,
    .AllocatePool = AllocatePool,
    .FreePool = FreePool,
    .CreateEvent = CreateEvent,
    .SetTimer = SetTimer,
    .WaitForEvent = WaitForEvent,
    .SignalEvent = SignalEvent,
    .CloseEvent = CloseEvent,
    .CheckEvent = CheckEvent,
    .InstallProtocolInterface = InstallProtocolInterface,
    .ReinstallProtocolInterface = ReinstallProtocolInterface,
    .UninstallProtocolInterface = UninstallProtocolInterface,
    .HandleProtocol = HandleProtocol,
    .RegisterProtocolNotify = RegisterProtocolNotify,
    .LocateHandle = LocateHandle,
    .LocateDevicePath = LocateDevicePath,
    .InstallConfigurationTable = InstallConfigurationTable,
    .LoadImage = LoadImage,
    .StartImage = StartImage,
    .Exit = Exit,
    .UnloadImage = UnloadImage,
    .ExitBootServices = ExitBootServices,
    .GetNextMonotonicCount = kNotYet,
    .Stall = Stall,
    .SetWatchdogTimer = SetWatchdogTimer,
    .ConnectController = ConnectController,
    .DisconnectController = DisconnectController,
    .OpenProtocol = OpenProtocol,
    .CloseProtocol = CloseProtocol,
    .OpenProtocolInformation = OpenProtocolInformation,
    .ProtocolsPerHandle = ProtocolsPerHandle,
    .LocateHandleBuffer = LocateHandleBuffer,
    .LocateProtocol = LocateProtocol,
    .InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces,
    .UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces,
    .CalculateCrc32 = CalculateCrc32,
    .CopyMem = CopyMem,
    .SetMem = SetMem,
    .CreateEventEx = CreateEventEx,
};

constinit EFI_DXE_SERVICES dxe_services{
    .Hdr = HeaderOf<EFI_DXE_SERVICES>(DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION),
    .AddMemorySpace = kUnsupported,
    .AllocateMemorySpace = kUnsupported,
    .FreeMemorySpace = kUnsupported,
    .RemoveMemorySpace = kUnsupported,
    .GetMemorySpaceDescriptor = GetMemorySpaceDescriptor,
    .SetMemorySpaceAttributes = kUnsupported,
    .GetMemorySpaceMap = kUnsupported,
    .AddIoSpace = kUnsupported,
    .AllocateIoSpace = kUnsupported,
    .FreeIoSpace = kUnsupported,
    .RemoveIoSpace = kUnsupported,
    .GetIoSpaceDescriptor = kUnsupported,
    .GetIoSpaceMap = kUnsupported,
    .Dispatch = Dispatch,
    .Schedule = kUnsupported,
    .Trust = kUnsupported,
    .ProcessFirmwareVolume = kUnsupported,
    .SetMemorySpaceCapabilities = kUnsupported,
};

// All that the operating system keeps of the core.
struct LastingTables {
  EFI_SYSTEM_TABLE system{
      .Hdr = HeaderOf<EFI_SYSTEM_TABLE>(EFI_SYSTEM_TABLE_SIGNATURE),
      .FirmwareVendor = vendor,
      .FirmwareRevision = kFirmwareRevision,
      .RuntimeServices = &runtime_services,
      .BootServices = &boot_services,
      .ConfigurationTable = configuration,
  };
  EFI_RUNTIME_SERVICES runtime_services{
      .Hdr = HeaderOf<EFI_RUNTIME_SERVICES>(EFI_RUNTIME_SERVICES_SIGNATURE),
      .GetTime = kNotYet,
      .SetTime = kNotYet,
      .GetWakeupTime = kNotYet,
      .SetWakeupTime = kNotYet,
      .SetVirtualAddressMap = kNotYet,
      .ConvertPointer = kNotYet,
      .GetVariable = kNotYet,
      .GetNextVariableName = kNotYet,
      .SetVariable = kNotYet,
      .GetNextHighMonotonicCount = kNotYet,
      .ResetSystem = [](auto...) {},
      .UpdateCapsule = kNotYet,
      .QueryCapsuleCapabilities = kNotYet,
      .QueryVariableInfo = kNotYet,
  };
  runtime::Registry registry;
  CHAR16 vendor[6] = u"Lumvo";
  EFI_CONFIGURATION_TABLE configuration[kMostConfigurationTables]{};
};

constinit LastingTables* lasting = nullptr;

Result<void> SetConfigurationTable(const EFI_GUID& guid, const void* table) {
  size_t& count = lasting->system.NumberOfTableEntries;
  const std::span entries(lasting->configuration, count);
  const auto entry = std::ranges::find(entries, guid, &EFI_CONFIGURATION_TABLE::VendorGuid);
  if (table == nullptr) {
    if (entry == entries.end()) return EFI_NOT_FOUND;
    std::copy(entry + 1, entries.end(), entry);
    --count;
  } else if (entry != entries.end()) {
    entry->VendorTable = const_cast<void*>(table);
  } else {
    if (count == kMostConfigurationTables) return EFI_OUT_OF_RESOURCES;
    lasting->configuration[count++] = {guid, const_cast<void*>(table)};
  }
  return {};
}

}  // namespace

Result<EFI_SYSTEM_TABLE*> MakeSystemTable() {
  void* memory = nullptr;
  TRY(AllocatePool(EfiRuntimeServicesData, sizeof(LastingTables), &memory));
  lasting = new (memory) LastingTables;
  for (EFI_TABLE_HEADER* header : {&boot_services.Hdr, &lasting->runtime_services.Hdr, &lasting->system.Hdr}) {
    UpdateTableCrc(*header);
  }
  return &lasting->system;
}

EFI_STATUS InstallConfigurationTable(const EFI_GUID* guid, const void* table) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  const Lock lock;
  TRY(SetConfigurationTable(*guid, table));
  UpdateTableCrc(lasting->system.Hdr);
  SignalGroup(*guid);
  return EFI_SUCCESS;
}

Result<void> InstallDxeServices() {
  UpdateTableCrc(dxe_services.Hdr);
  return InstallConfigurationTable(&EFI_DXE_SERVICES::kGuid, &dxe_services);
}

runtime::Registry& RuntimeRegistry() { return lasting->registry; }

}  // namespace lumvo::firmware_core::dxe
