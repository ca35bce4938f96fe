// Loading, starting and unloading images, the firmware volume and the dispatcher.
#include "base/device_path/handles.h"
#include "firmware_core/security/modes.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/hii/packages.h"
#include "uefi/pi/dependency.h"
#include "uefi/pi/dxe_services.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {
namespace {

constexpr EFI_GUID Numbered(uint32_t number) { return {number, 0, 0, {}}; }

Blob Answering(EFI_STATUS status, ImageKind kind = ImageKind::kApplication, Bytes resource = {}) {
  return ImageOf([status](auto...) { return status; }, kind, resource);
}

Result<EFI_HANDLE> Load(Bytes file, const EFI_DEVICE_PATH_PROTOCOL* path = nullptr, bool boot_policy = false) {
  EFI_HANDLE image = nullptr;
  TRY(BootServices().LoadImage(boot_policy, ImageHandle(), path, file.data(), file.size(), &image));
  return image;
}

EFI_STATUS Start(EFI_HANDLE image) { return BootServices().StartImage(image, nullptr, nullptr); }
EFI_LOADED_IMAGE_PROTOCOL& Loaded(EFI_HANDLE image) { return *Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image)); }
bool IsLoaded(EFI_HANDLE image) { return HasProtocol(image, EFI_LOADED_IMAGE_PROTOCOL::kGuid); }

TEST(Images, TheSubsystemAndTheAnswerDecideWhatStays) {
  const Machine machine;
  const struct {
    ImageKind kind;
    EFI_STATUS answer;
    EFI_MEMORY_TYPE code_type;
    bool stays;
  } cases[] = {
      {ImageKind::kApplication, EFI_SUCCESS, EfiLoaderCode, false},
      {ImageKind::kDriver, EFI_DEVICE_ERROR, EfiBootServicesCode, false},
      {ImageKind::kDriver, EFI_WARN_STALE_DATA, EfiBootServicesCode, true},
      {ImageKind::kRuntimeDriver, EFI_SUCCESS, EfiRuntimeServicesCode, true},
  };
  const std::pair in_use(machine.PoolInUse(), machine.PagesInUse());
  for (const auto& each : cases) {
    const EFI_HANDLE image = Must(Load(Answering(each.answer, each.kind)));
    EXPECT_EQ(Loaded(image).ImageCodeType, each.code_type);
    EXPECT_EQ(Start(image), each.answer);
    ASSERT_EQ(IsLoaded(image), each.stays);
    EXPECT_EQ(Start(image), EFI_INVALID_PARAMETER);
    if (each.stays) {
      EXPECT_EQ(BootServices().UnloadImage(image), EFI_UNSUPPORTED);
      Loaded(image).Unload = Answer<EFI_ACCESS_DENIED>;
      EXPECT_EQ(BootServices().UnloadImage(image), EFI_ACCESS_DENIED);
      Loaded(image).Unload = Answer<EFI_SUCCESS>;
      EXPECT_OK(BootServices().UnloadImage(image));
    }
    EXPECT_EQ(std::pair(machine.PoolInUse(), machine.PagesInUse()), in_use);
  }
}

TEST(Images, ExitLeavesOnlyTheRunningImage) {
  const Machine machine;
  EFI_HANDLE outer = nullptr;
  const Blob inner = ImageOf([&](EFI_HANDLE self, auto*) {
    EXPECT_EQ(BootServices().Exit(outer, EFI_ABORTED, 0, nullptr), EFI_INVALID_PARAMETER);
    BootServices().RaiseTPL(TPL_NOTIFY);
    CHAR16 reason[] = u"why";
    return BootServices().Exit(self, EFI_TIMEOUT, sizeof(reason), reason);
  });
  outer = Must(Load(ImageOf([&](EFI_HANDLE self, auto*) {
    size_t size = 0;
    CHAR16* reason = nullptr;
    EXPECT_EQ(BootServices().StartImage(Must(Load(inner)), &size, &reason), EFI_TIMEOUT);
    EXPECT_EQ(Utf8(reason), "why");
    EXPECT_EQ(BootServices().RaiseTPL(TPL_APPLICATION), TPL_APPLICATION);
    return BootServices().Exit(self, EFI_END_OF_FILE, size, reason);
  })));
  EXPECT_EQ(Start(outer), EFI_END_OF_FILE);

  const EFI_HANDLE never_started = Must(Load(inner));
  EXPECT_OK(BootServices().Exit(never_started, EFI_SUCCESS, 0, nullptr));
  EXPECT_FALSE(IsLoaded(never_started));
}

TEST(Images, LoadFromEverySourceAndAgainFromWhereTheySayTheyCame) {
  static const Blob file = Answering(EFI_END_OF_MEDIA);
  Machine machine({.volume = {{"Tool", Numbered(1), file}}, .files = {{"efi/tool.efi", file}}});
  const EFI_LOAD_FILE_PROTOCOL server{
      [](auto*, auto*, BOOLEAN, size_t* size, void* buffer) { return CopyToCaller(file, *size, buffer).Status(); }};
  const DevicePath server_path = Must(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{}).Finish());
  const EFI_HANDLE server_handle = Must(InstallForGood(nullptr, {&server, server_path.Raw()}));

  for (const EFI_HANDLE image :
       {machine.Load("Tool"), Must(Load({}, Must(BuildPathToFile(machine.Disk().handle, u"\\EFI\\tool.efi")).Raw())),
        Must(Load({}, Must(BuildPathToFile(server_handle, u"any")).Raw(), true))}) {
    const DevicePath path = Must(JoinDevicePaths(Must(DevicePathOfHandle(Loaded(image).DeviceHandle)),
                                                 Must(DevicePathView::From(Loaded(image).FilePath))));
    const void* noted = Must(ProtocolOn(image, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID));
    EXPECT_TRUE(path == Must(DevicePathView::From(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(noted))));
    EXPECT_EQ(Start(image), EFI_END_OF_MEDIA);

    const std::pair in_use(machine.PoolInUse(), machine.PagesInUse());
    machine.FailEachAllocation([&] {
      const auto again = Load({}, path.Raw());
      EXPECT_TRUE(again || machine.AllocationFailed());
      if (again) EXPECT_OK(BootServices().UnloadImage(*again));
      EXPECT_EQ(std::pair(machine.PoolInUse(), machine.PagesInUse()), in_use);
    });
  }
  EXPECT_STATUS(Load({}, Must(BuildPathToFile(machine.Disk().handle, u"missing.efi")).Raw()), EFI_NOT_FOUND);
}

DevicePathView PathOfImage(EFI_HANDLE image) {
  const void* path = Must(ProtocolOn(image, EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID));
  return Must(DevicePathView::From(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path)));
}

// The switches lock when an image from outside the firmware's volumes starts; a caller's buffer that claims to be a
// file of a volume but is not what the volume holds comes from outside too.
TEST(Images, OnlyImagesFromOutsideTheVolumesLockTheModeSwitches) {
  static const Blob file = Answering(EFI_SUCCESS);
  static const Blob other = Answering(EFI_ABORTED);
  const struct {
    const char* what;
    bool from_disk;
    const Blob* buffer;
    bool started;
    bool locks;
  } cases[] = {
      {"read from the volume", false, nullptr, true, false},
      {"the volume's own bytes", false, &file, true, false},
      {"other bytes under the volume's name", false, &other, true, true},
      {"from a disk", true, nullptr, true, true},
      {"from a disk, never started", true, nullptr, false, false},
  };
  for (const auto& test : cases) {
    Machine machine({.volume = {{"Tool", Numbered(1), file}}, .files = {{"tool.efi", file}}});
    const DevicePath path = test.from_disk ? Must(BuildPathToFile(machine.Disk().handle, u"\\tool.efi"))
                                           : Must(CloneDevicePath(PathOfImage(machine.Load("Tool"))));
    const EFI_HANDLE image = Must(Load(test.buffer ? Bytes(*test.buffer) : Bytes(), path.Raw()));
    if (test.started) {
      Ignore(Start(image));
    } else {
      EXPECT_OK(BootServices().UnloadImage(image));
    }
    const uint8_t off = 0;
    EXPECT_EQ(RuntimeServices().SetVariable(u"CustomMode", &firmware_core::security::kCustomModeVendor,
                                            firmware_core::security::kModeSwitchAttributes, 1, &off),
              test.locks ? EFI_WRITE_PROTECTED : EFI_SUCCESS)
        << test.what;
  }
}

TEST(Images, ForeignAndDamagedFilesAreRefused) {
  const Machine machine;
  const Blob good = Answering(EFI_SUCCESS);
  Blob foreign = good;
  Store(foreign, sizeof(EFI_IMAGE_DOS_HEADER) + sizeof(EFI_IMAGE_NT_SIGNATURE), EFI_IMAGE_MACHINE_AARCH64);
  EXPECT_STATUS(Load(foreign), EFI_UNSUPPORTED);
  EXPECT_STATUS(Load(BytesOf("plain text")), EFI_UNSUPPORTED);
  EXPECT_STATUS(Load(Bytes(good).first(good.size() - 1)), EFI_LOAD_ERROR);
}

TEST(Images, AResourceBecomesThePackageListIfItHoldsOne) {
  const Machine machine;
  for (const uint32_t claimed : {20, 21}) {
    const EFI_HII_PACKAGE_LIST_HEADER list{Numbered(7), claimed};
    const EFI_HANDLE image = Must(Load(Answering(EFI_SUCCESS, ImageKind::kApplication, BytesOf(list))));
    const auto found = ProtocolOn<EFI_HII_PACKAGE_LIST_PROTOCOL>(image);
    ASSERT_EQ(found.has_value(), claimed == sizeof(list));
    if (found) EXPECT_TRUE(BytesEqual(BytesOf(**found), BytesOf(list)));
  }
}

TEST(Dispatcher, RunsTheListedDriversFirstAndTheOthersWhenTheyCan) {
  std::string log;
  // Driver n installs protocol n.
  const auto driver = [&](uint32_t number, uint32_t needs, bool first = false) {
    Blob expression{EFI_DEP_PUSH};
    expression.append_range(BytesOf(Numbered(needs)));
    expression.push_back(EFI_DEP_END);
    const auto entry = [&log, number](EFI_HANDLE self, auto*) {
      log += std::to_string(number);
      const EFI_GUID protocol = Numbered(number);
      return InstallForGood(self, {{protocol, nullptr}}).Status();
    };
    return VolumeFile("Driver", Numbered(number), ImageOf(entry, ImageKind::kDriver), expression, first);
  };
  const Machine machine({.volume = {driver(1, 2), driver(2, 3), driver(3, 9, true), driver(4, 8)}});
  EXPECT_EQ(log, "321");

  const auto* services = static_cast<EFI_DXE_SERVICES*>(Must(FindConfigurationTable(EFI_DXE_SERVICES::kGuid)));
  EXPECT_EQ(services->Dispatch(), EFI_NOT_FOUND);
  const EFI_GUID late = Numbered(8);
  ASSERT_OK(InstallForGood(nullptr, {{late, nullptr}}));
  EXPECT_OK(services->Dispatch());
  EXPECT_EQ(log, "3214");
}

TEST(FirmwareVolume, ListsFilesByTypeAndCutsASectionToTheBuffer) {
  const Machine machine({.volume = {{"First", Numbered(1), Answering(EFI_SUCCESS)},
                                    {"Driver", Numbered(2), Answering(EFI_SUCCESS, ImageKind::kDriver)},
                                    {"Second", Numbered(3), Answering(EFI_SUCCESS)}}});
  auto* volume = FindProtocolInterface<EFI_FIRMWARE_VOLUME2_PROTOCOL>();
  Blob key(volume->KeySize);
  EFI_FV_FILETYPE type = EFI_FV_FILETYPE_APPLICATION;
  EFI_GUID file{};
  uint32_t flags = 0;
  std::string names;
  for (size_t size = 0; volume->GetNextFile(volume, key.data(), &type, &file, &flags, &size) == EFI_SUCCESS;) {
    CHAR16 start[3];
    void* buffer = start;
    size = sizeof(start);
    EXPECT_EQ(volume->ReadSection(volume, &file, EFI_SECTION_USER_INTERFACE, 0, &buffer, &size, &flags),
              EFI_WARN_BUFFER_TOO_SMALL);
    names += Utf8({start, std::size(start)}) + std::to_string(size);
  }
  EXPECT_EQ(names, "Fir12Sec14");
}

}  // namespace
}  // namespace lumvo::tests
