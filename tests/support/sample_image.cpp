// Fills in the sample image.
#include "tests/support/sample_image.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kBodyAddress = offsetof(SampleImage, body);

constexpr uint16_t Relocation(uint16_t type, size_t offset) { return static_cast<uint16_t>(type << 12 | offset); }

SampleImage::Body MakeBody() {
  using Body = SampleImage::Body;
  using Resources = Body::Resources;
  constexpr uint32_t kLevel = sizeof(Resources::Level);
  Body body{
      .pointer = SampleImage::kBase + 1,
      .short_pointer = SampleImage::kBase + 2,
      .high_half = SampleImage::kBase >> 16,
      .low_half = 3,
      .block = {kBodyAddress, sizeof(Body::block) + sizeof(Body::relocations)},
      .relocations = {Relocation(EFI_IMAGE_REL_BASED_DIR64, offsetof(Body, pointer)),
                      Relocation(EFI_IMAGE_REL_BASED_HIGHLOW, offsetof(Body, short_pointer)),
                      Relocation(EFI_IMAGE_REL_BASED_HIGH, offsetof(Body, high_half)),
                      Relocation(EFI_IMAGE_REL_BASED_LOW, offsetof(Body, low_half))},
      .debug = {.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW,
                .SizeOfData = sizeof(Body::code_view),
                .RVA = kBodyAddress + offsetof(Body, code_view),
                .FileOffset = kBodyAddress + offsetof(Body, code_view)},
      .code_view = "RSDS....................a.pdb",
      .resources = {.name = {3, u'H', u'I', u'I'},
                    .data = {.OffsetToData = kBodyAddress + offsetof(Body, packages), .Size = sizeof(Body::packages)}},
      .packages = "package"};
  body.resources.levels[0] = {{.NumberOfNamedEntries = 1}, {offsetof(Resources, name), true, kLevel, true}};
  body.resources.levels[1] = {{.NumberOfIdEntries = 1}, {1, false, 2 * kLevel, true}};
  body.resources.levels[2] = {{.NumberOfIdEntries = 1}, {1, false, offsetof(Resources, data), false}};
  return body;
}

}  // namespace

SampleImage SampleImage::Make(uint32_t zero_tail) {
  SampleImage image{.dos = {.e_magic = EFI_IMAGE_DOS_SIGNATURE, .e_lfanew = offsetof(SampleImage, signature)},
                    .signature = EFI_IMAGE_NT_SIGNATURE,
                    .file = {.Machine = EFI_IMAGE_MACHINE_X64,
                             .NumberOfSections = 1,
                             .SizeOfOptionalHeader = sizeof(optional) + sizeof(directories)},
                    .optional = {.Magic = EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC,
                                 .AddressOfEntryPoint = kBodyAddress,
                                 .ImageBase = kBase,
                                 .SectionAlignment = 4,
                                 .SizeOfImage = uint32_t{sizeof(SampleImage)} + zero_tail,
                                 .SizeOfHeaders = kBodyAddress,
                                 .Subsystem = EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
                                 .NumberOfRvaAndSizes = EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES},
                    .section = {.VirtualSize = uint32_t{sizeof(Body)} + zero_tail,
                                .VirtualAddress = kBodyAddress,
                                .SizeOfRawData = sizeof(Body),
                                .PointerToRawData = kBodyAddress},
                    .body = MakeBody()};
  image.directories[EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE] = {offsetof(SampleImage, body.resources),
                                                           sizeof(Body::Resources)};
  image.directories[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC] = {offsetof(SampleImage, body.block),
                                                            image.body.block.SizeOfBlock};
  image.directories[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG] = {offsetof(SampleImage, body.debug), sizeof(Body::debug)};
  return image;
}

std::vector<uint8_t> SampleImage::ToTe() const {
  const EFI_TE_IMAGE_HEADER header{.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE,
                                   .Machine = file.Machine,
                                   .NumberOfSections = 1,
                                   .StrippedSize = offsetof(SampleImage, section),
                                   .AddressOfEntryPoint = optional.AddressOfEntryPoint,
                                   .BaseOfCode = kBodyAddress,
                                   .ImageBase = optional.ImageBase,
                                   .DataDirectory = {directories[EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC],
                                                     directories[EFI_IMAGE_DIRECTORY_ENTRY_DEBUG]}};
  std::vector<uint8_t> terse;
  terse.append_range(BytesOf(header));
  terse.append_range(BytesOf(*this).subspan(header.StrippedSize));
  return terse;
}

}  // namespace lumvo::tests
