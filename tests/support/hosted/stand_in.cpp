// Builds the PE32+ files that stand in for images.
#include "tests/support/hosted/stand_in.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "base/memory/sizes.h"

namespace lumvo::tests {
namespace {

// Builds, in memory, a PE32+ file with one section whose entry point holds a mark and a name where
// machine code would be. The name is either that of a built image, whose kind is read from a file
// in the image folder, or one made up for a function that is kept in a map. Once the image is
// loaded, the name is read back from its entry point and looked up in that map.
constexpr uint32_t kAlignment = 0x200;
// Section and file alignment are equal, so an offset in the file is also the address relative to
// the image base. The headers must fit below it.
constexpr uint32_t kSectionStart = kAlignment;
constexpr uint64_t kMark = "STAND-IN"_signature;

// Entries are only ever added, so the size gives an unused number for the next name, and pointers
// to the functions stay valid.
std::map<std::string, EntryFunction> functions;

// Stored in one piece at offset 0, so the members must lie as the format has them, without padding
// between.
struct Headers {
  EFI_IMAGE_DOS_HEADER dos;
  uint32_t signature;
  EFI_IMAGE_FILE_HEADER file;
  EFI_IMAGE_OPTIONAL_HEADER64 optional;
  EFI_IMAGE_DATA_DIRECTORY directories[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
  EFI_IMAGE_SECTION_HEADER section;
};

// A resource tree with one type, "HII"; its data follows.
struct Resources {
  EFI_IMAGE_RESOURCE_DIRECTORY root{.NumberOfNamedEntries = 1};
  EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY type{offsetof(Resources, name), true, offsetof(Resources, data), false};
  // The length comes first, and no terminator follows.
  CHAR16 name[4] = {3, u'H', u'I', u'I'};
  // Its OffsetToData counts from the image base, while the offsets in the entry above count from
  // the start of the tree.
  EFI_IMAGE_RESOURCE_DATA_ENTRY data;
};

uint32_t Append(Blob& file, Bytes bytes) {
  const auto offset = static_cast<uint32_t>(file.size());
  file.insert(file.end(), bytes.begin(), bytes.end());
  return offset;
}

EFI_IMAGE_DATA_DIRECTORY AppendResources(Blob& file, Bytes hii) {
  // With the name "function 0", the file ends at 0x200 + 8 + 11 = 0x213, so the tree starts at
  // 0x218.
  file.resize(AlignUp(file.size(), sizeof(uint64_t)));
  // Worked out before the tree is appended, as the tree must already hold the address of the data
  // behind it.
  const auto data_offset = static_cast<uint32_t>(file.size() + sizeof(Resources));
  const uint32_t offset = Append(
      file, BytesOf(Resources{.data = {.OffsetToData = data_offset, .Size = static_cast<uint32_t>(hii.size())}}));
  Append(file, hii);
  return {offset, static_cast<uint32_t>(file.size() - offset)};
}

Blob MakeStandIn(const std::string& name, ImageKind kind, Bytes hii_resource) {
  // Zeroed room for the headers, which are stored last because they need the final size.
  Blob file(kSectionStart);
  Append(file, BytesOf(kMark));
  Append(file, BytesAt(name.c_str(), name.size() + 1));
  const auto resources = hii_resource.empty() ? EFI_IMAGE_DATA_DIRECTORY{} : AppendResources(file, hii_resource);
  file.resize(AlignUp(file.size(), kAlignment));

  const auto size = static_cast<uint32_t>(file.size());
  Headers headers{.dos = {.e_magic = EFI_IMAGE_DOS_SIGNATURE, .e_lfanew = offsetof(Headers, signature)},
                  .signature = EFI_IMAGE_NT_SIGNATURE,
                  .file = {.Machine = EFI_IMAGE_MACHINE_X64,
                           .NumberOfSections = 1,
                           .SizeOfOptionalHeader = offsetof(Headers, section) - offsetof(Headers, optional)},
                  .optional = {.Magic = EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC,
                               .AddressOfEntryPoint = kSectionStart,
                               .SectionAlignment = kAlignment,
                               .FileAlignment = kAlignment,
                               .SizeOfImage = size,
                               .SizeOfHeaders = kSectionStart,
                               .Subsystem = std::to_underlying(kind),
                               .NumberOfRvaAndSizes = EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES},
                  .section = {.Name = ".text",
                              .VirtualAddress = kSectionStart,
                              .SizeOfRawData = size - kSectionStart,
                              .PointerToRawData = kSectionStart}};
  headers.directories[EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE] = resources;
  Store(file, 0, headers);
  return file;
}

// A missing file leaves the string empty, which ends in the throw.
ImageKind KindOfImage(const std::string& name) {
  std::string kind;
  std::ifstream(LUMVO_IMAGE_FOLDER "/" + name + ".kind") >> kind;
  if (kind == "application") return ImageKind::kApplication;
  if (kind == "driver") return ImageKind::kDriver;
  if (kind == "runtime_driver") return ImageKind::kRuntimeDriver;
  throw std::runtime_error("the build has no application or driver named " + name);
}

}  // namespace

Blob ImageFile(const std::string& name) { return MakeStandIn(name, KindOfImage(name), {}); }

Blob ImageOf(EntryFunction entry, ImageKind kind, Bytes hii_resource) {
  const std::string name = "function " + std::to_string(functions.size());
  functions[name] = std::move(entry);
  return MakeStandIn(name, kind, hii_resource);
}

std::string NameAtEntry(const void* entry) {
  if (Load<uint64_t>(BytesAt(entry, sizeof(kMark))) != kMark) {
    throw std::runtime_error("a hosted machine runs only stand-ins, not machine code");
  }
  // The terminator written with the name ends the copy.
  return static_cast<const char*>(entry) + sizeof(kMark);
}

std::string SharedObjectPath(const std::string& name) { return LUMVO_IMAGE_FOLDER "/" + name + ".so"; }

const EntryFunction* FunctionNamed(const std::string& name) {
  const auto found = functions.find(name);
  return found == functions.end() ? nullptr : &found->second;
}

}  // namespace lumvo::tests
