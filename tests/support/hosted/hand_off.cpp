// Builds the firmware volume and the hand-off blocks of a hosted machine.
#include "tests/support/hosted/hand_off.h"

#include <sys/mman.h>

#include <algorithm>
#include <fstream>

#include "base/formats/hob_list.h"
#include "base/formats/pe_image.h"
#include "base/memory/sizes.h"
#include "tests/support/check.h"
#include "tools/flash/flash_list.h"
#include "uefi/lumvo/pcd.h"

namespace lumvo::tests {
namespace {

using tools::Append;
using namespace tools::flash;

// Lays out in host memory what the DXE phase starts from. Each VolumeFile gathers an image with
// its GUID, dependency and raw sections, and BuildVolume packs them into a firmware volume.
// HandOff then maps the RAM, collects the hand-off blocks in a Blob and copies them to the bottom
// of that RAM. The addresses that depend on the list's length are patched in afterwards. The
// volume stays in volume_, outside the RAM, so the HandOff must outlive whatever uses its list.
constexpr uint8_t kAddressBits = 48;
constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kRamAttributes =
    EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_TESTED |
    EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE;

const Entry* FindListed(const std::string& name) {
  // Read once, at the first call, and kept until the program ends, so the returned pointers stay
  // valid.
  static const FlashList list = [] {
    FlashList read;
    read.Read(LUMVO_FLASH_LIST);
    return read;
  }();
  const auto found = std::ranges::find(list.Entries(), name, &Entry::name);
  return found == list.Entries().end() ? nullptr : &*found;
}

Blob ReadBuiltFile(const std::string& name) {
  std::ifstream file(LUMVO_IMAGE_FOLDER "/" + name, std::ios::binary);
  if (!file) throw std::runtime_error("the build has not made " + name);
  return {std::istreambuf_iterator<char>(file), {}};
}

void AddImage(VolumeBuilder& volume, const VolumeFile& file) {
  // Without a dependency there is no such section at all, rather than an empty one.
  Blob sections = file.dependency.empty() ? Blob() : MakeSection(EFI_SECTION_DXE_DEPEX, file.dependency);
  for (const Blob& raw : file.raw_sections) AppendSection(sections, MakeSection(EFI_SECTION_RAW, raw));
  AppendSection(sections, MakeSection(EFI_SECTION_USER_INTERFACE, BytesOf(Ucs2(file.name) + u'\0')));
  AppendSection(sections, MakeSection(EFI_SECTION_PE32, file.image));
  const auto headers = ReadImageInfo(file.image);
  // An image whose headers cannot be read is filed as a driver.
  const bool is_application = headers && headers->subsystem == EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION;
  volume.AddFile(file.guid, is_application ? EFI_FV_FILETYPE_APPLICATION : EFI_FV_FILETYPE_DRIVER, sections);
}

Blob BuildVolume(const std::vector<VolumeFile>& files) {
  VolumeBuilder volume(GuidFromName("DXE volume"));
  volume.AddFile(GuidFromName("DxeCore"), EFI_FV_FILETYPE_DXE_CORE,
                 MakeSection(EFI_SECTION_USER_INTERFACE, BytesOf(u"DxeCore")));
  std::vector<EFI_GUID> a_priori;
  for (const VolumeFile& file : files) {
    AddImage(volume, file);
    if (file.first) a_priori.push_back(file.guid);
  }
  // The order of the GUIDs is the order in which the dispatcher starts these files, and it follows
  // the order of the list passed in. The file is added even when no entry is marked first.
  volume.AddFile(EFI_APRIORI_GUID, EFI_FV_FILETYPE_FREEFORM, MakeSection(EFI_SECTION_RAW, BytesOf(a_priori)));
  return volume.Finish();
}

template <class Record>
void AddHob(Blob& list, Record record, Bytes data = {}) {
  // A reader finds the next block by adding this length, so it must include the padding that the
  // resize below adds. With an alignment of 8, a 24-byte GUID block with 5 bytes of data has
  // length 32.
  const size_t length = AlignUp(sizeof(record) + data.size(), kHobAlignment);
  record.Header = {Record::kType, static_cast<uint16_t>(length), 0};
  Append(list, BytesOf(record));
  Append(list, data);
  list.resize(AlignUp(list.size(), kHobAlignment));
}

}  // namespace

VolumeFile::VolumeFile(const char* image_name)
    : VolumeFile(image_name, GuidFromName(image_name), ImageFile(image_name)) {
  const Entry* listed = FindListed(name);
  // An image that is not listed keeps the GUID derived from its name, no dependency and no a
  // priori place.
  if (listed == nullptr) return;
  guid = listed->file_name;
  dependency = listed->dependency;
  first = listed->first;
  for (const std::string& raw : listed->raw_files) raw_sections.push_back(ReadBuiltFile(raw));
}

HandOff::HandOff(size_t memory_size, const std::vector<VolumeFile>& files, const std::vector<NamedHob>& hobs)
    : volume_(BuildVolume(files)) {
  // MAP_32BIT keeps the memory at low addresses, and anonymous pages start out zeroed.
  void* ram = mmap(nullptr, memory_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (ram == MAP_FAILED) throw std::runtime_error("no room for the machine's memory");
  memory_ = MutableBytesAt(ram, memory_size);
  const uint64_t bottom = AddressOf(ram);
  const uint64_t top = bottom + memory_size;

  Blob list;
  // This block must come first, since the list begins with it. The end of the list and the bottom
  // of free memory are left out because the length is not known yet.
  AddHob(list, EFI_HOB_HANDOFF_INFO_TABLE{.Version = EFI_HOB_HANDOFF_TABLE_VERSION,
                                          .EfiMemoryTop = top,
                                          .EfiMemoryBottom = bottom,
                                          .EfiFreeMemoryTop = top});
  AddHob(list, EFI_HOB_CPU{.SizeOfMemorySpace = kAddressBits});
  AddHob(list, EFI_HOB_RESOURCE_DESCRIPTOR{.ResourceType = EFI_RESOURCE_SYSTEM_MEMORY,
                                           .ResourceAttribute = kRamAttributes,
                                           .PhysicalStart = bottom,
                                           .ResourceLength = memory_size});
  AddHob(list, EFI_HOB_FIRMWARE_VOLUME{.BaseAddress = AddressOf(volume_.data()), .Length = volume_.size()});
  for (const NamedHob& hob : hobs) AddHob(list, EFI_HOB_GUID_TYPE{.Name = hob.name}, hob.data);
  // The DXE phase's tokens are numbered after those of the PEI phase.
  if (std::ranges::contains(files, "ConfigDatabaseService", &VolumeFile::name) &&
      !std::ranges::contains(hobs, PcdImageHob::kGuid, &NamedHob::name)) {
    // Added only if the test runs that service and has not passed such a block itself, so a test's
    // own database takes precedence.
    AddHob(list, EFI_HOB_GUID_TYPE{.Name = PcdImageHob::kGuid}, ReadBuiltFile("PeiDatabase.bin"));
  }
  // Taken before the end block is appended, so it is the address of that block and not the one
  // behind it.
  const uint64_t end = bottom + list.size();
  Append(list, BytesOf(EFI_HOB_GENERIC_HEADER{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0}));
  MemoryMove(memory_, list);

  auto& table = *static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(ram);
  table.EfiEndOfHobList = end;
  // By now the list includes the 8-byte end block: if the others take 0x200 bytes, the list ends
  // at bottom + 0x200 and free memory starts at bottom + 0x208.
  table.EfiFreeMemoryBottom = bottom + list.size();
}

HandOff::~HandOff() { munmap(memory_.data(), memory_.size()); }

}  // namespace lumvo::tests
