// What a boot asks of devices around it: load-file devices and their RAM disks, driver health, consoles, and the
// platform's say on the automatic options.
#include "base/device_path/handles.h"
#include "base/formats/hob_list.h"
#include "boot/automatic_options.h"
#include "boot/consoles.h"
#include "boot/descriptions.h"
#include "boot/health_repair.h"
#include "boot/load_file.h"
#include "boot/memory_types.h"
#include "boot/paths.h"
#include "pcd/client.h"
#include "tests/hosted/boot/options.h"
#include "uefi/lumvo/memory_type_information.h"
#include "uefi/lumvo/pcd_tokens.h"
#include "uefi/lumvo/platform_boot_option_hook.h"
#include "uefi/protocol/driver_health.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/ram_disk.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::tests {
namespace {

using namespace boot;

constexpr size_t kPage = 4096;

// Each fake's protocol comes first, so that the protocol's address is the fake's.
template <class Fake, class Protocol>
Fake& FakeOf(Protocol* protocol) {
  return *reinterpret_cast<Fake*>(protocol);
}

struct FakeLoadFile {
  // LoadFile is called twice: without a buffer to learn the size, then with one. The second call
  // reports its answer but writes nothing into the buffer, which is enough for tests that look at
  // paths and page counts.
  static EFI_STATUS LoadFile(EFI_LOAD_FILE_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, size_t* size,
                             void* buffer) {
    auto& fake = FakeOf<FakeLoadFile>(self);
    // The hook runs in both calls and before the answer, so a test can change the device in the
    // middle of a load.
    if (fake.on_call) fake.on_call();
    if (buffer != nullptr) return fake.second_answer;
    *size = fake.size;
    return fake.first_answer;
  }

  // This must stay the first member, or FakeOf would turn the protocol pointer into the wrong
  // address.
  EFI_LOAD_FILE_PROTOCOL protocol{LoadFile};
  EFI_STATUS first_answer = EFI_BUFFER_TOO_SMALL;
  EFI_STATUS second_answer = EFI_SUCCESS;
  size_t size = 3 * kPage;
  std::function<void()> on_call;
};

// Unregister gets a device path and no pointer to its protocol, so its answer cannot live in a
// fake object and is kept here. The value outlasts a test, so one that changes it has to put it
// back.
EFI_STATUS g_unregister_answer = EFI_SUCCESS;

constexpr EFI_RAM_DISK_PROTOCOL kRamDisks{
    .Register = [](auto...) { return EFI_UNSUPPORTED; },
    .Unregister = [](const EFI_DEVICE_PATH_PROTOCOL*) { return g_unregister_answer; },
};

class Devices : public testing::Test {
 protected:
  Machine machine_{{.console = false}};
};

TEST_F(Devices, ALoadFileDeviceGivesItsPathAfterLoadingAndItsDiskPagesAreNotLost) {
  // Both paths start with the same slot; the second has more data, standing for what the device
  // learns during the load.
  const DevicePath before = SlotPath(0x10), after = SlotPath(0x10, BytesOf(FilePath(u"learnt").View().AsBytes()));
  FakeLoadFile device;
  InstalledProtocols installed =
      Must(InstalledProtocols::Install(nullptr, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, before.Raw()}, &device.protocol}));
  // The path is swapped from inside LoadFile. A resolver that read the path before the call would
  // return the old one and fail the next check.
  device.on_call = [&] { ASSERT_OK(installed.Replace({EFI_DEVICE_PATH_PROTOCOL::kGuid, after.Raw()})); };
  EXPECT_EQ(Must(ResolveLoadFileBootPath(before, installed.Handle())).View(), after.View());
  device.on_call = nullptr;

  // A disk image for which no RAM disk turns up, or which cannot be loaded, leaves no pages behind.
  const size_t pages = machine_.PagesInUse();
  // This warning says that the file is a disk image, which takes the resolver down the RAM disk
  // branch with a buffer of three pages.
  device.first_answer = EFI_WARN_FILE_SYSTEM;
  // With EFI_SUCCESS the image is loaded but no RAM disk protocol is there to register it; with
  // EFI_DEVICE_ERROR the load itself fails. The buffer has to be freed in both cases.
  for (const EFI_STATUS second_answer : {EFI_SUCCESS, EFI_DEVICE_ERROR}) {
    device.second_answer = second_answer;
    EXPECT_FALSE(ResolveLoadFileBootPath(after, installed.Handle()));
    EXPECT_EQ(machine_.PagesInUse(), pages);
  }
  // An error from the first call, other than a buffer that is too small, comes back to the caller
  // as it is.
  device.first_answer = EFI_NOT_FOUND;
  EXPECT_STATUS(ResolveLoadFileBootPath(after, installed.Handle()), EFI_NOT_FOUND);
}

TEST_F(Devices, ARamDiskKeepsItsPagesWhileItCannotBeUnregistered) {
  const InstalledProtocols ram_disks = Must(InstalledProtocols::Install(nullptr, {&kRamDisks}));
  const size_t pages = machine_.PagesInUse();
  EFI_PHYSICAL_ADDRESS start = 0;
  ASSERT_OK(BootServices().AllocatePages(AllocateAnyPages, EfiReservedMemoryType, 3, &start));
  // ReleaseRamDisk is given nothing but this path, so the address range in it must match the
  // allocation exactly. EndingAddr is the last byte of the disk, hence the - 1.
  const DevicePath disk =
      Must(DevicePathBuilder()
               .Append(SlotPath(0x10))
               .AppendNode(MEDIA_RAM_DISK_DEVICE_PATH{.StartingAddr = start, .EndingAddr = start + 3 * kPage - 1})
               .Finish());
  // While the disk is still registered its memory may be read, so a refused unregister must leave
  // the three pages allocated.
  g_unregister_answer = EFI_ACCESS_DENIED;
  ReleaseRamDisk(disk);
  EXPECT_EQ(machine_.PagesInUse(), pages + 3);
  g_unregister_answer = EFI_SUCCESS;
  // The refused release changed nothing, so the same call can be repeated and now frees the pages.
  ReleaseRamDisk(disk);
  EXPECT_EQ(machine_.PagesInUse(), pages);
}

// Which block device a row's handle gets; kNone means no block I/O protocol at all.
enum class Disk { kNone, kFixed, kRemovable };

TEST_F(Devices, DescriptionsComeFromTheBestSourceAndShortNodesAreNotRead) {
  constexpr uint8_t kMac[] = {0x52, 0x54, 0x00, 0xAB, 0xCD, 0xEF};
  MAC_ADDR_DEVICE_PATH mac{.IfType = 1};
  std::ranges::copy(kMac, mac.MacAddress.Addr);
  // The nodes are appended in the order of the arguments, which is their order in the path.
  const auto nodes = [](auto&&... records) {
    DevicePathBuilder builder;
    (builder.AppendNode(records), ...);
    return Must(builder.Finish());
  };
  const PCI_DEVICE_PATH pci{.Device = 2};
  const DevicePath named = Must(DevicePathBuilder().Append(nodes(pci)).Append(FilePath(u"Network  boot")).Finish());
  // The node carries six address bytes, whereas the full structure has 32 and an interface type
  // after them. Reading it as that structure would run past its end, so the description must fall
  // back to the general one.
  const DevicePath short_mac =
      Must(DevicePathBuilder().AppendNode(pci).AppendNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, {kMac}).Finish());
  const struct {
    DevicePath path;
    // For disks the node at the end counts: SATA gives a hard drive or a DVD depending on the
    // medium, but with a PCI node after it the name is the general one. A logical unit node after
    // SCSI does not have this effect.
    Disk disk;
    // A file system on a handle without a disk gives the "Non-Block" description.
    bool files;
    // For network devices a URI node turns PXE into HTTP, an IPv6 node turns v4 into v6, and a
    // VLAN node adds its number, even when that is 0.
    bool load_file;
    const char* description;
  } cases[] = {
      {nodes(pci, mac, IPv6_DEVICE_PATH{}, URI_DEVICE_PATH{}), Disk::kNone, false, true,
       "UEFI HTTPv6 (MAC:525400ABCDEF)"},
      {nodes(pci, mac), Disk::kNone, false, true, "UEFI PXEv4 (MAC:525400ABCDEF)"},
      {nodes(pci, mac, VLAN_DEVICE_PATH{.VlanId = 5}, IPv4_DEVICE_PATH{}), Disk::kNone, false, true,
       "UEFI PXEv4 (MAC:525400ABCDEF VLAN5)"},
      {nodes(pci, mac, VLAN_DEVICE_PATH{.VlanId = 4094}, IPv6_DEVICE_PATH{}, URI_DEVICE_PATH{}), Disk::kNone, false,
       true, "UEFI HTTPv6 (MAC:525400ABCDEF VLAN4094)"},
      {nodes(pci, mac, VLAN_DEVICE_PATH{.VlanId = 0}), Disk::kNone, false, true, "UEFI PXEv4 (MAC:525400ABCDEF VLAN0)"},
      {Must(CloneDevicePath(named)), Disk::kNone, false, true, "UEFI Network  boot"},
      {Must(CloneDevicePath(short_mac)), Disk::kNone, false, true, "UEFI Misc Device"},
      {nodes(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_FLOPPY}), Disk::kRemovable, false, false, "UEFI Floppy"},
      {nodes(pci, SATA_DEVICE_PATH{}), Disk::kRemovable, false, false, "UEFI DVD/CDROM"},
      {nodes(pci, SATA_DEVICE_PATH{}), Disk::kFixed, false, false, "UEFI Hard Drive"},
      {nodes(pci, SATA_DEVICE_PATH{}, pci), Disk::kFixed, false, false, "UEFI Misc Device"},
      {nodes(pci, SCSI_DEVICE_PATH{}, DEVICE_LOGICAL_UNIT_DEVICE_PATH{}), Disk::kFixed, false, false,
       "UEFI SCSI Device"},
      {nodes(pci, USB_DEVICE_PATH{}), Disk::kRemovable, false, false, "UEFI USB Device"},
      {nodes(pci, CONTROLLER_DEVICE_PATH{}), Disk::kRemovable, false, false, "UEFI Removable Disk"},
      {nodes(pci, CONTROLLER_DEVICE_PATH{}), Disk::kNone, false, false, "UEFI Misc Device"},
      {nodes(pci), Disk::kNone, true, false, "UEFI Non-Block Boot Device"},
      {nodes(pci), Disk::kFixed, false, false, "UEFI Misc Device"},
  };
  FakeLoadFile loader;
  const EFI_SIMPLE_FILE_SYSTEM_PROTOCOL files{};
  // The two media differ in RemovableMedia alone, so a row's result depends on that flag and on
  // its path.
  EFI_BLOCK_IO_MEDIA fixed{.MediaPresent = true}, removable{.RemovableMedia = true, .MediaPresent = true};
  const EFI_BLOCK_IO_PROTOCOL fixed_disk{.Media = &fixed}, removable_disk{.Media = &removable};
  std::vector<DevicePath> installed;  // Each behind a node of its own, as no two devices have the same path.
  for (const auto& each : cases) {
    // The function number is the count of paths installed so far, so the first row gets 0, the
    // next 1, and no two rows share a path.
    const auto own_node = PCI_DEVICE_PATH{.Function = static_cast<uint8_t>(installed.size()), .Device = 0x1F};
    // The reference is good until the next emplace_back, which may move the vector's elements.
    const DevicePath& path = installed.emplace_back(Must(JoinDevicePaths(nodes(own_node), each.path)));
    EFI_HANDLE device = Must(InstallForGood(nullptr, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path.Raw()}}));
    if (each.disk != Disk::kNone) {
      Must(InstallForGood(device, {each.disk == Disk::kFixed ? &fixed_disk : &removable_disk}));
    }
    if (each.files) Must(InstallForGood(device, {&files}));
    if (each.load_file) Must(InstallForGood(device, {&loader.protocol}));
    // The row's own path is already in the vector, so the number printed on a failure counts from
    // 1.
    EXPECT_EQ(Utf8(Must(BuildBootDescription(device))), each.description) << installed.size();
  }

  // Leading blanks are dropped and each later run becomes one blank, at the end too: "  Two
  // blanks " keeps a single blank after the last word, while a string of blanks alone becomes
  // empty.
  const std::pair<std::u16string, std::string> spaced[] = {
      {u"  Two  blanks ", "Two blanks "}, {u"", ""}, {u"   ", ""}, {u"a b", "a b"}};
  for (const auto& [text, collapsed] : spaced) {
    String string = Must(String::From(text));
    CollapseSpaces(string);
    EXPECT_EQ(Utf8(string), collapsed);
  }
}

struct FakeHealth {
  static EFI_STATUS GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                                    EFI_DRIVER_HEALTH_STATUS* status, EFI_DRIVER_HEALTH_HII_MESSAGE** messages,
                                    EFI_HII_HANDLE* forms) {
    const auto& fake = FakeOf<FakeHealth>(self);
    // A null controller asks for the state of the driver itself, which repairs do not change here.
    if (controller == nullptr) {
      *status = fake.driver_status;
      return EFI_SUCCESS;
    }
    // The repair code may try any handle in the system, so all but the one controller, and any
    // child, are declined.
    if (controller != fake.controller || child != nullptr) return EFI_UNSUPPORTED;
    *status = fake.repairs >= fake.repairs_needed ? EfiDriverHealthStatusHealthy : fake.controller_status;
    // There is nothing to show, and the outputs must say so, or the caller would go on to use
    // whatever they held.
    if (messages != nullptr) *messages = nullptr;
    if (forms != nullptr) *forms = nullptr;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Repair(EFI_DRIVER_HEALTH_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE,
                           EFI_DRIVER_HEALTH_REPAIR_NOTIFY) {
    auto& fake = FakeOf<FakeHealth>(self);
    if (controller == fake.controller) ++fake.repairs;
    return EFI_SUCCESS;
  }

  EFI_DRIVER_HEALTH_PROTOCOL protocol{GetHealthStatus, Repair};
  EFI_DRIVER_HEALTH_STATUS driver_status = EfiDriverHealthStatusRepairRequired;
  EFI_HANDLE controller = nullptr;
  EFI_DRIVER_HEALTH_STATUS controller_status = EfiDriverHealthStatusRepairRequired;
  // With SIZE_MAX the controller does not get healthy however often it is repaired.
  size_t repairs_needed = SIZE_MAX;
  size_t repairs = 0;
};

TEST_F(Devices, AnUnhealthyDriversControllersAreRepairedInAtMostTenPasses) {
  const DevicePath path = SlotPath(0x10);
  FakeHealth health;
  // The controller is an ordinary handle with a device path and no link to the driver; what joins
  // them is the answer of GetHealthStatus.
  health.controller = Must(InstallForGood(nullptr, {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path.Raw()}}));
  const InstalledProtocols driver = Must(InstalledProtocols::Install(nullptr, {&health.protocol}));

  // The controller reports RepairRequired at counts 0 and 1 and is healthy at 2, so the passes end
  // there, well before the limit.
  health.repairs_needed = 2;
  RunDriverHealthRepairs();
  EXPECT_EQ(health.repairs, 2U);

  health.repairs = 0;
  health.repairs_needed = SIZE_MAX;
  RunDriverHealthRepairs();
  // One repair is made per pass, so the count shows the limit of ten.
  EXPECT_EQ(health.repairs, 10U);

  // A healthy driver is not asked about its controllers.
  health.repairs = 0;
  health.driver_status = EfiDriverHealthStatusHealthy;
  RunDriverHealthRepairs();
  EXPECT_EQ(health.repairs, 0U);

  // Reconnecting for ever ends too, and a driver that asks for it gets a reset.
  health.driver_status = EfiDriverHealthStatusFailed;
  health.controller_status = EfiDriverHealthStatusReconnectRequired;
  RunDriverHealthRepairs();
  // The controller's state does not change by being reconnected, so that the call returned at all
  // shows that these passes are limited too, and running out of them is no reason for a reset.
  EXPECT_FALSE(machine_.ResetRequest());
  health.controller_status = EfiDriverHealthStatusRebootRequired;
  // A system reset does not return to its caller, so this run goes through Launch and the request
  // is looked at afterwards.
  machine_.Launch([] { RunDriverHealthRepairs(); });
  EXPECT_EQ(machine_.ResetRequest(), EfiResetWarm);
}

std::vector<Blob> InstancesOf(TerminatedText variable) {
  std::vector<Blob> instances;
  for (const DevicePath& instance : Must(ReadPathInstances(variable, EFI_GLOBAL_VARIABLE))) {
    // The bytes are copied, so that the results can be compared as plain vectors after the paths
    // are gone.
    instances.push_back(ToVector(instance.View().AsBytes()));
  }
  return instances;
}

TEST(Consoles, ThoseThatCannotBeReachedAreErased) {
  // This test needs a text output device, so unlike the fixture it leaves the machine's console
  // on.
  const Machine machine;
  DevicePath terminal;
  for (EFI_HANDLE handle : Must(HandlesWith(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::kGuid))) {
    // A handle may offer text output and have no device path. Such a handle cannot be named in a
    // console variable and is passed over.
    if (const auto path = DevicePathOfHandle(handle)) terminal = Must(CloneDevicePath(*path));
  }
  ASSERT_FALSE(terminal.View().empty());
  const DevicePath gone = SlotPath(0x1C);
  // A keyboard of any kind, on whatever USB controller there may be.
  const DevicePath keyboard =
      Must(DevicePathBuilder()
               .AppendNode(USB_CLASS_DEVICE_PATH{
                   .VendorId = 0xFFFF, .ProductId = 0xFFFF, .DeviceClass = 3, .DeviceSubClass = 1, .DeviceProtocol = 1})
               .Finish());
  const auto write = [](TerminatedText variable, std::initializer_list<const DevicePath*> instances) {
    DevicePathBuilder builder;
    for (const DevicePath* instance : instances) builder.AppendInstance(*instance);
    WriteGlobal(variable, Must(builder.Finish()).View().AsBytes());
  };

  // The missing device stands before and after the terminal, so both of its entries have to be
  // removed. The keyboard path names a class of devices, not one place, and is kept though nothing
  // matches it at the moment.
  write(u"ConOut", {&gone, &terminal, &gone, &keyboard});
  EXPECT_OK(AttachConsoleVariableDevices(kConsoleOutput));
  EXPECT_EQ(InstancesOf(u"ConOut"),
            std::vector<Blob>({ToVector(terminal.View().AsBytes()), ToVector(keyboard.View().AsBytes())}));

  write(u"ErrOut", {&gone});
  // When the last instance is erased the variable goes with it. The first call therefore finds a
  // list without a usable device, and the second finds no list, which gives the other status.
  EXPECT_STATUS(AttachConsoleVariableDevices(kStandardError), EFI_NOT_FOUND);
  EXPECT_FALSE(ReadGlobal(u"ErrOut"));
  EXPECT_STATUS(AttachConsoleVariableDevices(kStandardError), EFI_UNSUPPORTED);
}

// Hands back the options it was given, and one more whose optional data is missing although it has a size.
EFI_STATUS AdjustOptions(const ExchangedLoadOption* options, size_t count, ExchangedLoadOption** adjusted,
                         size_t* adjusted_count) {
  // Every part is a pool allocation of its own, because the caller of the hook has to free the
  // list, the descriptions, the paths and the data one by one.
  const auto pool = [](Bytes bytes) {
    void* copy = nullptr;
    if (BootServices().AllocatePool(EfiBootServicesData, bytes.size(), &copy) == EFI_SUCCESS) {
      __builtin_memcpy(copy, bytes.data(), bytes.size());
    }
    return static_cast<uint8_t*>(copy);
  };
  auto* list = reinterpret_cast<ExchangedLoadOption*>(pool(Blob((count + 1) * sizeof(ExchangedLoadOption))));
  for (size_t index = 0; index <= count; ++index) {
    // The extra entry at index count is modelled on the first option, so at least one must be
    // handed in.
    const ExchangedLoadOption& model = options[index == count ? 0 : index];
    const DevicePathView path = Must(DevicePathView::From(model.FilePath));
    list[index] = model;
    list[index].Description = reinterpret_cast<CHAR16*>(pool(TerminatedText(model.Description).BytesWithTerminator()));
    list[index].FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(pool(path.AsBytes()));
    // The last entry takes over the model's OptionalDataSize but gets a null pointer. Code that
    // trusts the size would read from address zero.
    list[index].OptionalData = index == count ? nullptr : pool({model.OptionalData, model.OptionalDataSize});
  }
  // The changed first letter gives "XEFI Misc Device", so the extra option is not a mere duplicate
  // and would be seen if it were stored.
  list[count].Description[0] = u'X';
  *adjusted = list;
  *adjusted_count = count + 1;
  return EFI_SUCCESS;
}

constexpr PlatformBootOptionHook kHook{.AdjustOptions = AdjustOptions};

TEST_F(Devices, ThePlatformMayAdjustTheAutomaticOptionsButNotWithMissingData) {
  const InstalledProtocols hook = Must(InstalledProtocols::Install(nullptr, {&kHook}));
  machine_.AddDisk(Blob(kMiB));
  // The level is taken after the hook and the disk are in place, so any difference at the end
  // comes from the refresh or from the options read.
  const size_t pool = machine_.PoolInUse();
  RefreshAutoBootOptions();
  auto options = Must(ReadAllBootOptions());
  // The one option is the copy with its data intact; the entry without data was dropped.
  ASSERT_EQ(options.size(), 1U);
  EXPECT_EQ(Utf8(options[0].description), "UEFI Misc Device");
  EXPECT_TRUE(IsAutomaticOption(options[0]));
  // The records own pool memory themselves and must be released before the count. What remains
  // then shows whether the refresh freed all that the hook handed back, the refused entry
  // included.
  options = {};
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

TEST_F(Devices, WithoutTheConfigurationDatabaseReadsGiveZeroAndWritesDoNothing) {
  // This is the precondition of the next two checks: with the interface present they would reach a
  // real database.
  ASSERT_EQ(pcd::FindPcdInterface(), nullptr);
  EXPECT_EQ(pcd::ReadPcd(kPcdBootTimeout), 0);
  EXPECT_FALSE(pcd::WritePcd(kPcdBootTimeout, 5));
}

}  // namespace
}  // namespace lumvo::tests

namespace lumvo::tests {
namespace {

using boot::UpdateMemoryTypeInformation;

using PageCounts = std::vector<MemoryTypePageCount>;

// The hand-off block, the configuration table and the stored variable share this layout, so whole
// lists can be compared as bytes.
Blob BytesOfCounts(const PageCounts& counts) { return ToVector(BytesOf(std::span(counts))); }

TEST(MemoryTypes, TheNextBootPlansForWhatThisOneUsed) {
  // EfiMaxMemoryType ends the list. Runtime services data is planned here but missing from the
  // counts used, so its 7 pages must come through unchanged.
  const PageCounts planned = {{EfiLoaderData, 100},
                              {EfiACPIReclaimMemory, 100},
                              {EfiACPIMemoryNVS, 2},
                              {EfiRuntimeServicesData, 7},
                              {EfiMaxMemoryType, 0}};
  const Machine machine({.hobs = {{MemoryTypePageCount::kGuid, BytesOfCounts(planned)}}, .console = false});
  // The configuration table holds the pointer, not a copy, and machine is destroyed after any
  // local declared below it. Being static, the counts stay valid until then.
  static const PageCounts used = {
      {EfiLoaderData, 150}, {EfiACPIReclaimMemory, 40}, {EfiACPIMemoryNVS, 2}, {EfiMaxMemoryType, 0}};
  ASSERT_OK(BootServices().InstallConfigurationTable(&MemoryTypePageCount::kGuid,
                                                     const_cast<MemoryTypePageCount*>(used.data())));
  // The hand-off table is the first entry of the list, so its boot mode can be changed in place
  // for each case.
  auto* hand_off = static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(Must(FindConfigurationTable(EFI_HOB_LIST_GUID)));
  const auto stored = [] { return ReadVariableToPool(u"MemoryTypeInformation", MemoryTypePageCount::kGuid); };

  // A used count grows by a quarter, rounded down: 150 + 37 = 187 and 40 + 10 = 50, though 2
  // becomes 4. On a normal boot the 100 pages planned for ACPI reclaim memory stay, as 50 is less;
  // with default settings the plan shrinks to 50.
  const std::pair<EFI_BOOT_MODE, PageCounts> cases[] = {
      {BOOT_WITH_FULL_CONFIGURATION,
       {{EfiLoaderData, 187},
        {EfiACPIReclaimMemory, 100},
        {EfiACPIMemoryNVS, 4},
        {EfiRuntimeServicesData, 7},
        {EfiMaxMemoryType, 0}}},
      {BOOT_WITH_DEFAULT_SETTINGS,
       {{EfiLoaderData, 187},
        {EfiACPIReclaimMemory, 50},
        {EfiACPIMemoryNVS, 4},
        {EfiRuntimeServicesData, 7},
        {EfiMaxMemoryType, 0}}},
  };
  for (const auto& [mode, expected] : cases) {
    hand_off->BootMode = mode;
    // The plan is read from the hand-off block, which does not change, so the second case does not
    // build on the variable that the first one stored.
    UpdateMemoryTypeInformation();
    EXPECT_EQ(ToVector(Must(stored())), BytesOfCounts(expected)) << mode;
  }

  // The variable is removed first, so that finding none afterwards proves that a recovery boot
  // does not write it.
  ASSERT_OK(DeleteVariable(u"MemoryTypeInformation", MemoryTypePageCount::kGuid));
  hand_off->BootMode = BOOT_IN_RECOVERY_MODE;
  UpdateMemoryTypeInformation();
  EXPECT_STATUS(stored(), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace lumvo::tests
