// Automatic options for the disks that are there, and booting options of each form of path.
#include "boot/boot.h"

#include "base/device_path/handles.h"
#include "boot/automatic_options.h"
#include "boot/global_variables.h"
#include "boot/partition_cache.h"
#include "boot/paths.h"
#include "tests/hosted/boot/options.h"
#include "tests/support/hosted/host_tools.h"
#include "tests/support/hosted/stand_in.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {
namespace {

using namespace boot;

// What the last loader to run saw.
struct Seen {
  size_t runs = 0;
  // Empty until a loader has run. A loader that finds no BootCurrent stores 0xFFFF, so the two
  // cases can be told apart.
  std::optional<uint16_t> boot_current;
  std::string load_options;
};

// The image keeps a reference to seen, which must therefore outlive every run of it. The answer is
// returned after the counters are updated, so a loader that fails still counts as run.
Blob Loader(Seen& seen, EFI_STATUS answer = EFI_SUCCESS) {
  return ImageOf([&seen, answer](EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
    ++seen.runs;
    seen.boot_current = ReadVariable<uint16_t>(kBootCurrentVariable, EFI_GLOBAL_VARIABLE).value_or(0xFFFF);
    const auto* loaded = Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
    seen.load_options = std::string(static_cast<const char*>(loaded->LoadOptions), loaded->LoadOptionsSize);
    return answer;
  });
}

// A GPT disk of 4 MiB with one FAT partition that holds the files, named by their paths with forward slashes.
Blob GptDisk(const std::map<std::string, Blob>& files) {
  // The image is the file "disk" in the host's working place, and all the commands below change it
  // there.
  HostTools host(Blob(4 * kMiB));
  std::string copies;
  for (const auto& [path, contents] : files) {
    // The length of the command string serves as a unique suffix, since it grows with each file:
    // the first is "file0".
    const std::string local = "file" + std::to_string(copies.size());
    host.Put(local, contents);
    // The commands are collected here and run after the partition is formatted. @@1M is where the
    // partition starts: 2048 sectors of 512 bytes.
    copies += "; mcopy -s -i disk@@1M " + local + " ::" + path;
  }
  // sfdisk counts in sectors and mkfs.fat takes its size in KiB, so 4096 and 2048 both mean 2 MiB;
  // change them together. The root, EFI and EFI/BOOT are the directories there are, so a file's
  // path must lie in one of them.
  host.Run(
      "printf 'label: gpt\\nstart=2048 size=4096 type=U' | sfdisk --no-tell-kernel disk;"
      "mkfs.fat --offset 2048 disk 2048; mmd -i disk@@1M ::EFI ::EFI/BOOT" +
      copies);
  return host.Image();
}

const std::string kDefaultFile = "EFI/BOOT/BOOTX64.EFI";

DevicePathView PathOf(EFI_HANDLE handle) { return Must(DevicePathOfHandle(handle)); }

// The file system on the disk's partition.
EFI_HANDLE VolumeOn(const FakeDisk& disk) {
  for (EFI_HANDLE volume : Must(HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid))) {
    // A partition's path begins with its disk's path. The disk's own path does too, so its handle
    // is ruled out separately.
    if (PathOf(volume).StartsWith(PathOf(disk.handle)) && volume != disk.handle) return volume;
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and a null handle returned.
  ADD_FAILURE() << "no volume";
  return nullptr;
}

DevicePath Join(DevicePathView first, DevicePathView second) { return Must(JoinDevicePaths(first, second)); }

class Booting : public testing::Test {
 protected:
  // BootLoadOption reports through the record, so its status field is what the tests compare.
  EFI_STATUS Boot(LoadOptionRecord& option) {
    BootLoadOption(option);
    return option.status;
  }

  std::vector<LoadOptionRecord> StoredOptions() {
    auto options = Must(ReadAllBootOptions());
    return {std::make_move_iterator(options.begin()), std::make_move_iterator(options.end())};
  }

  Machine machine_{{.console = false}};
  Seen seen_;
};

TEST_F(Booting, AutomaticOptionsComeAndGoWithTheirDisks) {
  const FakeDisk& first = machine_.AddDisk(GptDisk({}));
  FakeDisk& second = machine_.AddDisk(GptDisk({}));
  FakeDisk& removable = machine_.AddDisk(GptDisk({}));
  removable.media.RemovableMedia = true;
  FakeDisk& empty_drive = machine_.AddDisk(GptDisk({}));
  empty_drive.media.RemovableMedia = true;
  empty_drive.media.MediaPresent = false;

  // Neither this option's device nor the next one's is present. The difference is the automatic
  // mark in the optional data of the second, which lets the refresh delete it, while the user's
  // own option stays.
  const LoadOptionRecord own = BootRecord(0, u"Mine", SlotPath(0x1E));
  const LoadOptionRecord gone = BootRecord(1, u"UEFI Misc Device", SlotPath(0x1D), BytesOf(AutomaticOptionMarkGuid));
  ASSERT_OK(WriteLoadOptionVariable(own));
  ASSERT_OK(WriteLoadOptionVariable(gone));
  WriteBootOrder({0, 1});

  RefreshAutoBootOptions();
  auto options = StoredOptions();
  // The removable disk comes before the fixed ones although it was added after them, equal
  // descriptions are numbered from the second on, and the drive without a medium gets no option.
  EXPECT_EQ(Descriptions(options),
            std::vector<std::string>({"Mine", "UEFI Misc Device", "UEFI Misc Device 2", "UEFI Misc Device 3"}));
  ASSERT_EQ(options.size(), 4U);
  EXPECT_EQ(options[1].file_path.View(), PathOf(removable.handle));
  EXPECT_EQ(options[2].file_path.View(), PathOf(first.handle));
  EXPECT_EQ(options[3].file_path.View(), PathOf(second.handle));
  EXPECT_TRUE(IsAutomaticOption(options[3]) && options[3].IsActive());

  // One that the user turned off stays off, and gets no twin.
  options[2].attributes = 0;
  ASSERT_OK(WriteLoadOptionVariable(options[2]));
  RefreshAutoBootOptions();
  EXPECT_EQ(StoredOptions().size(), 4U);
  EXPECT_FALSE(StoredOptions()[2].IsActive());

  // The number is kept before the disk goes, as the checks below need it once the option is no
  // longer listed.
  const uint16_t removed = static_cast<uint16_t>(options[3].number);
  ASSERT_OK(second.Unplug());
  RefreshAutoBootOptions();
  EXPECT_EQ(Descriptions(StoredOptions()),
            std::vector<std::string>({"Mine", "UEFI Misc Device", "UEFI Misc Device 2"}));
  EXPECT_FALSE(IsStored(removed));
  // A number left in the order without its variable would point at nothing, so both must go.
  EXPECT_FALSE(std::ranges::contains(BootOrder(), removed));
}

TEST_F(Booting, ADeviceOptionBootsTheDefaultFileAndNamesItselfInBootCurrent) {
  const FakeDisk& disk = machine_.AddDisk(GptDisk({{kDefaultFile, Loader(seen_)}}));
  RefreshAutoBootOptions();
  auto options = StoredOptions();
  ASSERT_EQ(options.size(), 1U);
  EXPECT_OK(Boot(options[0]));
  EXPECT_EQ(seen_.runs, 1U);
  // BootCurrent is set while the loader runs and gone once it has returned, as the check two lines
  // below shows.
  EXPECT_EQ(seen_.boot_current, options[0].number);
  EXPECT_EQ(seen_.load_options, "");  // The mark of an automatic option is no argument.
  EXPECT_FALSE(ReadGlobal(kBootCurrentVariable));

  // A record that is not stored gets the lowest free number, outside the order.
  const DevicePath file = Join(PathOf(VolumeOn(disk)), FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  // Optional data that is not the automatic mark reaches the loader as its load options.
  LoadOptionRecord unstored = BootRecord(kLoadOptionNumberUnassigned, u"By hand", file, BytesOf(std::string("args")));
  WriteGlobal(kBootNextVariable, BytesOf(uint16_t{0}));
  EXPECT_OK(Boot(unstored));
  EXPECT_EQ(seen_.runs, 2U);
  EXPECT_EQ(seen_.load_options, "args");
  // The automatic option holds number 0, so 1 is the lowest free one.
  EXPECT_EQ(seen_.boot_current, 1);
  EXPECT_EQ(Utf8(Must(ReadLoadOptionVariable(u"Boot0001")).description), "By hand");
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({0}));

  // Its twin is found again, whatever number the record claims.
  unstored.number = 7;
  // The stored record is matched by its content, so this boot runs as 1 and no Boot0007 is
  // written.
  EXPECT_OK(Boot(unstored));
  EXPECT_EQ(seen_.boot_current, 1);
  EXPECT_FALSE(IsStored(7));
}

TEST_F(Booting, AShortFormPathFindsItsPartitionAfterTheDiskMoved) {
  const Blob image = GptDisk({{kDefaultFile, Loader(seen_)}});
  FakeDisk& disk = machine_.AddDisk(image);
  // The path is cloned because it is still compared after the disk, and with it the volume's
  // handle, has been unplugged.
  const DevicePath partition = Must(CloneDevicePath(PathOf(VolumeOn(disk))));
  // The short form keeps the partition's own node and drops everything that says where the disk is
  // attached.
  const DevicePath short_form =
      Join(Must(DevicePathBuilder().Append(partition.View().Last()).Finish()), FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  LoadOptionRecord option = BootRecord(4, u"Linux", short_form);
  ASSERT_OK(WriteLoadOptionVariable(option));

  EXPECT_OK(Boot(option));
  EXPECT_EQ(seen_.runs, 1U);
  EXPECT_EQ(seen_.boot_current, 4);
  // The variable is read anew at each call, so every check sees what the last boot left there.
  const auto cached = [] { return Must(ReadPathInstances(kPartitionCacheVariable, kPartitionCacheVendor)); };
  ASSERT_EQ(cached().size(), 1U);
  EXPECT_EQ(cached()[0].View(), partition.View());

  ASSERT_OK(disk.Unplug());
  // The same image carries the same partition signature, but the disk now has another path. The
  // cached path leads nowhere, and the signature has to be searched for.
  const FakeDisk& moved = machine_.AddDisk(image);
  EXPECT_OK(Boot(option));
  EXPECT_EQ(seen_.runs, 2U);
  const DevicePath moved_partition = Must(CloneDevicePath(PathOf(VolumeOn(moved))));
  ASSERT_EQ(cached().size(), 2U);
  // The path found last goes to the front, and the older one is kept behind it.
  EXPECT_EQ(cached()[0].View(), moved_partition.View());
  EXPECT_EQ(cached()[1].View(), partition.View());

  // A cache that is no path is dropped, and the partition is looked for again.
  ASSERT_OK(WriteVariable(kPartitionCacheVariable, kPartitionCacheVendor,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, BytesOf(uint32_t{0x00020104})));
  // The four bytes just stored claim a node length of 2, less than a node's own 4-byte header, so
  // walking them as a path would not get anywhere.
  EXPECT_OK(Boot(option));
  EXPECT_EQ(seen_.runs, 3U);
  ASSERT_EQ(cached().size(), 1U);

  // The cache keeps the twelve newest.
  DevicePathBuilder others;
  // Each entry has its own slot and a signature that differs in its first byte, so the twelve are
  // distinct and none of them is the partition on the disk.
  for (uint8_t index = 0; index < 12; ++index) {
    const HARDDRIVE_DEVICE_PATH other{.PartitionNumber = 1, .Signature = {index}, .MBRType = 2, .SignatureType = 2};
    others.AppendInstance(SlotPath(index, Must(DevicePathBuilder().AppendNode(other).Finish()).View().AsBytes()));
  }
  const DevicePath twelve = Must(others.Finish());
  ASSERT_OK(WriteVariable(kPartitionCacheVariable, kPartitionCacheVendor,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, twelve.View().AsBytes()));
  EXPECT_OK(Boot(option));
  EXPECT_EQ(seen_.runs, 4U);
  ASSERT_EQ(cached().size(), 12U);
  EXPECT_EQ(cached()[0].View(), moved_partition.View());
  // With the found partition put in front, the old entry 10 moves to place 11 and the old entry 11
  // falls out.
  EXPECT_EQ(cached()[11].View(), Must(SplitInstances(twelve))[10].View());

  // A file name alone is looked for on every volume.
  LoadOptionRecord by_name = BootRecord(5, u"By name", FilePath(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  EXPECT_OK(Boot(by_name));
  EXPECT_EQ(seen_.runs, 5U);
}

// The PE file header's machine field.
void SetMachine(Blob& image, uint16_t machine) {
  // e_lfanew leads to the 4-byte PE signature, and the machine field is the first one after it, at
  // header + 4.
  const uint32_t header = Load<uint32_t>(BytesOf(image), offsetof(EFI_IMAGE_DOS_HEADER, e_lfanew));
  Store(MutableBytesOf(image), header + sizeof(uint32_t), machine);
}

TEST_F(Booting, FilesThatAreNoApplicationForThisMachineAreNotStarted) {
  // Apart from its machine field this is a loader that works, so if it were started it would show
  // in seen_.runs.
  Blob foreign = Loader(seen_);
  SetMachine(foreign, 0xAA64);
  const Blob loader = Loader(seen_);
  const Blob cut(loader.begin(), loader.begin() + 0x100);
  const std::map<std::string, Blob> files = {
      {"driver.efi", ImageOf([](auto...) { return EFI_SUCCESS; }, ImageKind::kDriver)},
      {"text.efi", ToVector(BytesOf(std::string("MZ but no more")))},
      {"cut.efi", cut},
      {"foreign.efi", foreign},
      {"failing.efi", Loader(seen_, EFI_ABORTED)},
  };
  const FakeDisk& disk = machine_.AddDisk(GptDisk(files));
  // A file that is absent, damaged or a driver counts as nothing to boot. An application for
  // another machine is reported as unsupported, and a loader's own error is passed on unchanged.
  const std::pair<Text, EFI_STATUS> cases[] = {
      {u"\\driver.efi", EFI_NOT_FOUND},    {u"\\text.efi", EFI_NOT_FOUND},  {u"\\cut.efi", EFI_NOT_FOUND},
      {u"\\foreign.efi", EFI_UNSUPPORTED}, {u"\\failing.efi", EFI_ABORTED}, {u"\\absent.efi", EFI_NOT_FOUND},
  };
  for (const auto& [name, status] : cases) {
    LoadOptionRecord option = BootRecord(3, u"Bad", Join(PathOf(VolumeOn(disk)), FilePath(name)));
    EXPECT_EQ(Boot(option), status) << Utf8(name);
  }
  // The one run is that of failing.efi.
  EXPECT_EQ(seen_.runs, 1U);

  // A blank disk has nothing to boot.
  const FakeDisk& blank = machine_.AddDisk(Blob(4 * kMiB));
  LoadOptionRecord option = BootRecord(3, u"Blank", PathOf(blank.handle));
  EXPECT_EQ(Boot(option), EFI_NOT_FOUND);

  LoadOptionRecord legacy =
      BootRecord(3, u"Legacy", Must(DevicePathBuilder().AppendNode(BBS_BBS_DEVICE_PATH{}).Finish()));
  EXPECT_EQ(Boot(legacy), EFI_UNSUPPORTED);
  LoadOptionRecord driver = BootRecord(3, u"Driver", PathOf(blank.handle));
  // The same path gave EFI_NOT_FOUND as a boot option just before, so the different status comes
  // from the kind alone.
  driver.kind = LoadOptionKind::kDriver;
  EXPECT_EQ(Boot(driver), EFI_INVALID_PARAMETER);
  LoadOptionRecord no_path = BootRecord(3, u"Nothing", DevicePathView());
  EXPECT_EQ(Boot(no_path), EFI_INVALID_PARAMETER);
  EXPECT_EQ(seen_.runs, 1U);
}

}  // namespace
}  // namespace lumvo::tests
