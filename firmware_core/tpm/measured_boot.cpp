// Each measurement is taken at the event that the profile names for it. A variable that is absent is measured with
// no data, so that its absence is in the PCR too. The notifications allocate only before ExitBootServices.
#include "firmware_core/tpm/measured_boot.h"

#include <array>

#include "base/containers/vector.h"
#include "base/device_path/handles.h"
#include "base/memory/byte_writer.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "boot/load_option.h"
#include "firmware_core/devices/disk/partition_table.h"
#include "firmware_core/dxe/image_checks.h"
#include "firmware_core/tpm/tcg2.h"
#include "uefi/industry/smbios.h"
#include "uefi/industry/tcg_event_log.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_io.h"
#include "uefi/signature_lists.h"

namespace lumvo::firmware_core::tpm {
namespace {

constexpr uint32_t kPlatformConfigurationPcr = 1;
constexpr uint32_t kDriverCodePcr = 2;
constexpr uint32_t kBootManagerCodePcr = 4;
constexpr uint32_t kBootManagerDataPcr = 5;
constexpr uint32_t kSecureBootPolicyPcr = 7;

constexpr char kCallingBootOption[] = "Calling EFI Application from Boot Option";
constexpr char kReturningFromBootOption[] = "Returning from EFI Application from Boot Option";
constexpr char kExitBootServicesInvocation[] = "Exit Boot Services Invocation";
constexpr char kExitBootServicesSucceeded[] = "Exit Boot Services Returned with Success";

// A separator's data: four zero bytes, which say that nothing went wrong before it.
constexpr uint8_t kSeparator[4] = {};

struct PolicyVariable {
  TerminatedText name;
  const EFI_GUID& vendor;
};

const PolicyVariable kSecureBootPolicy[] = {
    {u"SecureBoot", EFI_GLOBAL_VARIABLE},
    {u"PK", EFI_GLOBAL_VARIABLE},
    {u"KEK", EFI_GLOBAL_VARIABLE},
    {u"db", EFI_IMAGE_SECURITY_DATABASE_GUID},
    {u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID},
};

bool boot_option_called = false;
bool gpt_measured = false;
constinit Vector<Buffer> measured_authorities;

Bytes TextBytes(std::string_view text) { return BytesOf(text); }

void MeasureAction(uint32_t pcr, std::string_view action) {
  Ignore(MeasureEvent(pcr, EV_EFI_ACTION, TextBytes(action), TextBytes(action)));
}

// UEFI_VARIABLE_DATA: the vendor, the lengths, the name without its terminator, then the data.
Result<Buffer> DescribeVariable(TerminatedText name, const EFI_GUID& vendor, Bytes data) {
  const Text characters = name;
  Buffer event =
      TRY(Buffer::ForOverwrite(sizeof(UEFI_VARIABLE_DATA) + characters.size() * sizeof(char16_t) + data.size()));
  ByteWriter writer(event);
  writer.Write(UEFI_VARIABLE_DATA{
      .VariableName = vendor, .UnicodeNameLength = characters.size(), .VariableDataLength = data.size()});
  writer.WriteBytes(BytesOf(characters)).WriteBytes(data);
  return std::move(event);
}

// The policy's variables are measured whole, header and all.
void MeasureSecureBootPolicy(EFI_EVENT event, void*) {
  Ignore(BootServices().CloseEvent(event));
  for (const PolicyVariable& variable : kSecureBootPolicy) {
    const Buffer data = ReadVariableToPool(variable.name, variable.vendor).value_or(Buffer());
    if (const auto described = DescribeVariable(variable.name, variable.vendor, data)) {
      Ignore(MeasureEvent(kSecureBootPolicyPcr, EV_EFI_VARIABLE_DRIVER_CONFIG, *described, *described));
    }
  }
  Ignore(MeasureEvent(kSecureBootPolicyPcr, EV_SEPARATOR, kSeparator, kSeparator));
}

// A boot variable's digest is of its data alone.
void MeasureBootVariable(TerminatedText name) {
  const Buffer data = ReadVariableToPool(name, EFI_GLOBAL_VARIABLE).value_or(Buffer());
  if (const auto described = DescribeVariable(name, EFI_GLOBAL_VARIABLE, data)) {
    Ignore(MeasureEvent(kPlatformConfigurationPcr, EV_EFI_VARIABLE_BOOT, data, *described));
  }
}

void MeasureBootVariables() {
  const Buffer order = ReadVariableToPool(u"BootOrder", EFI_GLOBAL_VARIABLE).value_or(Buffer());
  MeasureBootVariable(u"BootOrder");
  for (size_t offset = 0; offset + sizeof(uint16_t) <= order.size(); offset += sizeof(uint16_t)) {
    const auto number = Load<uint16_t>(std::span(order).subspan(offset));
    MeasureBootVariable(lumvo::boot::NameOfLoadOption(lumvo::boot::LoadOptionKind::kBoot, number));
  }
}

// The SMBIOS structures that the operating system is handed, with the table's pointer as the event.
void MeasureSmbios() {
  const EFI_GUID* vendor = &SMBIOS3_TABLE_GUID;
  auto entry = FindConfigurationTable(*vendor);
  if (!entry) entry = FindConfigurationTable(*(vendor = &SMBIOS_TABLE_GUID));
  if (!entry) return;
  Bytes table;
  if (vendor == &SMBIOS3_TABLE_GUID) {
    const auto& point = *static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT*>(*entry);
    table = BytesAt(PointerAt(point.TableAddress), point.TableMaximumSize);
  } else {
    const auto& point = *static_cast<const SMBIOS_TABLE_ENTRY_POINT*>(*entry);
    table = BytesAt(PointerAt(point.TableAddress), point.TableLength);
  }
  std::array<uint8_t, sizeof(uint64_t) + sizeof(EFI_CONFIGURATION_TABLE)> pointers;
  ByteWriter writer(pointers);
  writer.Write(uint64_t{1}).Write(EFI_CONFIGURATION_TABLE{.VendorGuid = *vendor, .VendorTable = *entry});
  Ignore(MeasureEvent(kPlatformConfigurationPcr, EV_EFI_HANDOFF_TABLES, table, pointers));
}

// The first call of a boot option closes PCRs 0 to 6 for the firmware; a later one follows the return of the last.
void MeasureBootOptionCall(EFI_EVENT, void*) {
  if (!std::exchange(boot_option_called, true)) {
    MeasureBootVariables();
    MeasureSmbios();
    MeasureAction(kBootManagerCodePcr, kCallingBootOption);
    for (uint32_t pcr = 0; pcr < kSecureBootPolicyPcr; ++pcr) {
      Ignore(MeasureEvent(pcr, EV_SEPARATOR, kSeparator, kSeparator));
    }
    return;
  }
  MeasureAction(kBootManagerCodePcr, kReturningFromBootOption);
  MeasureAction(kBootManagerCodePcr, kCallingBootOption);
}

// Each entry of db that lets an image in, once: its data is the entry as db holds it, owner first.
void MeasureAuthority(Bytes entry) {
  if (entry.empty()) return;
  for (const Buffer& measured : measured_authorities) {
    if (std::ranges::equal(measured, entry)) return;
  }
  const auto described = DescribeVariable(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID, entry);
  if (!described || !MeasureEvent(kSecureBootPolicyPcr, EV_EFI_VARIABLE_AUTHORITY, *described, *described)) return;
  if (auto copy = Buffer::CopyOf(entry)) Ignore(measured_authorities.Append(std::move(*copy)));
}

// The partition table of the disk that the first boot application comes from, once a boot.
void MeasureBootDisk(DevicePathView path) {
  const auto partition = path.Find<HARDDRIVE_DEVICE_PATH>();
  if (!partition || gpt_measured) return;
  const Bytes prefix = BytesAt(path.Raw(), AddressOf(partition->Raw()) - AddressOf(path.Raw()));
  auto disk_path = BufferBuilder().WriteBytes(prefix).Write(kEndOfPathNode).Finish();
  if (!disk_path) return;
  const auto parsed = DevicePathView::Parse(*disk_path);
  if (!parsed) return;
  const auto disk = LocateDevicePath(EFI_DISK_IO_PROTOCOL::kGuid, *parsed);
  if (!disk || !disk->remaining.empty()) return;
  const auto disk_io = ProtocolOn<EFI_DISK_IO_PROTOCOL>(disk->handle);
  const auto block_io = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(disk->handle);
  if (!disk_io || !block_io) return;
  const auto event = devices::disk::DescribeGptForMeasurement({**disk_io, *(*block_io)->Media});
  if (!event) return;
  gpt_measured = MeasureEvent(kBootManagerDataPcr, EV_EFI_GPT_EVENT, *event, *event).has_value();
}

// An application goes into PCR 4, a driver from outside, an option ROM's say, into PCR 2; each by its Authenticode
// digest, with where it lies and its path as the event.
void MeasureOutsideImage(const dxe::OutsideImage& image) {
  const Bytes path = image.path ? image.path->AsBytes() : Bytes();
  auto event = Buffer::ForOverwrite(sizeof(UEFI_IMAGE_LOAD_EVENT) + path.size());
  if (!event) return;
  ByteWriter writer(*event);
  writer.Write(UEFI_IMAGE_LOAD_EVENT{.ImageLocationInMemory = AddressOf(image.memory.data()),
                                     .ImageLengthInMemory = image.memory.size(),
                                     .ImageLinkTimeAddress = image.linked_address,
                                     .LengthOfDevicePath = path.size()});
  writer.WriteBytes(path);
  const uint32_t pcr = image.is_application ? kBootManagerCodePcr : kDriverCodePcr;
  const uint32_t type = image.is_application      ? EV_EFI_BOOT_SERVICES_APPLICATION
                        : image.is_runtime_driver ? EV_EFI_RUNTIME_SERVICES_DRIVER
                                                  : EV_EFI_BOOT_SERVICES_DRIVER;
  MeasureAuthority(image.authority);
  if (image.is_application && image.path) MeasureBootDisk(*image.path);
  Ignore(MeasureImageEvent(pcr, type, image.file, *event));
}

void MeasureExitBootServices(EFI_EVENT, void*) {
  MeasureAction(kBootManagerDataPcr, kExitBootServicesInvocation);
  MeasureAction(kBootManagerDataPcr, kExitBootServicesSucceeded);
}

}  // namespace

Result<void> WatchBootForMeasurements() {
  TRY(Event::CreateInGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID, TPL_CALLBACK, {MeasureSecureBootPolicy})).Release();
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, {MeasureBootOptionCall})).Release();
  TRY(Event::Create(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, {MeasureExitBootServices})).Release();
  dxe::WatchOutsideImages(MeasureOutsideImage);
  return {};
}

}  // namespace lumvo::firmware_core::tpm
