// Section extraction, and the cache of its results.
#include "pei/core/encapsulation.h"

#include "uefi/ppi/section_extraction.h"

namespace lumvo::pei::core {
namespace {

// A section could name any PPI, so only those count that a HOB of their name records as extractors.
const EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI* FindExtractor(PeiFoundationRecord& record, const EFI_GUID& definition) {
  for (auto& hob : Hobs<EFI_HOB_GUID_TYPE>(&record.heap.Handoff())) {
    if (hob.Name == definition && HobData(hob).size() >= sizeof(EFI_GUID) &&
        Load<EFI_GUID>(HobData(hob)) == definition) {
      return record.ppis.Find<EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI>(definition);
    }
  }
  return nullptr;
}

std::optional<SectionContents> Extract(PeiFoundationRecord& record, const FirmwareSection& section) {
  const auto guided = GuidedSection::Parse(section);
  if (!guided) return std::nullopt;
  const auto* ppi = FindExtractor(record, guided->definition);
  if (ppi == nullptr) return guided->AsItStands();
  void* output = nullptr;
  size_t size = 0;
  uint32_t authentication = 0;
  if (EFI_ERROR(ppi->ExtractSection(ppi, section.whole.data(), &output, &size, &authentication))) return std::nullopt;
  return SectionContents{BytesAt(output, size), authentication};
}

std::optional<SectionContents> Decompress(PeiFoundationRecord& record, const FirmwareSection& section) {
  const auto* ppi = record.ppis.Find<EFI_PEI_DECOMPRESS_PPI>();
  if (ppi == nullptr || section.data.size() < sizeof(EFI_COMPRESSION_SECTION)) return std::nullopt;
  void* output = nullptr;
  size_t size = 0;
  if (EFI_ERROR(ppi->Decompress(ppi, section.whole.data(), &output, &size))) return std::nullopt;
  return SectionContents{BytesAt(output, size)};
}

}  // namespace

std::optional<SectionContents> OpenEncapsulation(PeiFoundationRecord& record, const FirmwareSection& section) {
  SectionCache& cache = record.sections;
  for (const auto& slot : cache.slots) {
    if (slot.section == section.whole.data()) return SectionContents{{slot.data, slot.size}, slot.authentication};
  }
  const auto contents =
      section.type == EFI_SECTION_COMPRESSION ? Decompress(record, section) : Extract(record, section);
  // What was not tested now may be, once another PPI is there.
  if (contents && (contents->authentication & EFI_AUTH_STATUS_NOT_TESTED) == 0) {
    cache.slots[cache.next] = {section.whole.data(), contents->data.data(), contents->data.size(),
                               contents->authentication};
    cache.next = (cache.next + 1) % cache.slots.size();
  }
  return contents;
}

}  // namespace lumvo::pei::core
