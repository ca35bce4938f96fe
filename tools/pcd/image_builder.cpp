// Values come right after the header, so that their offsets are known as they are added; the tables follow.
#include "tools/pcd/image_builder.h"

#include <algorithm>

#include "base/memory/sizes.h"
#include "base/text/text.h"

namespace lumvo::tools::pcd {
namespace {

using namespace lumvo::pcd;

constexpr TerminatedAscii kSpaceName = "Lumvo";

uint32_t Append(std::vector<uint8_t>& area, Bytes bytes, size_t alignment = alignof(uint64_t)) {
  const size_t offset = AlignUp(area.size(), alignment);
  area.resize(offset);
  area.append_range(bytes);
  return static_cast<uint32_t>(offset);
}

class ImageBuilder {
 public:
  void Add(const TokenDefinition& token) {
    const auto size = static_cast<uint16_t>(token.initial.size());
    uint32_t word = Append(image_, token.initial);
    if (token.backing.variable != nullptr) {
      word = AddBacking(token.backing, word) | std::to_underlying(Storage::kVariable);
    }
    if (token.type == TokenDefinition::Type::kBoolean) word |= PcdTokenWord::kBoolean;
    if (token.type == TokenDefinition::Type::kBuffer) {
      sizes_.push_back({size, size});
    } else {
      word |= uint32_t{size} << PcdTokenWord::kDatumSizeShift;
    }
    words_.push_back({word});
    names_.push_back({AddName(kSpaceName), AddName(token.name.c_str())});
    if (token.extended_number != 0) {
      map_.push_back({token.extended_number, static_cast<uint16_t>(token.number), GuidIndex(token.space)});
    }
  }

  std::vector<uint8_t> Finish() {
    constexpr uint64_t kOnlyTheDefaultSku[] = {1, 0};
    PcdDatabaseImage header{.token_words = Append(image_, BytesOf(words_)),
                            .extended_map = Append(image_, BytesOf(map_)),
                            .guid_table = Append(image_, BytesOf(guids_)),
                            .string_table = Append(image_, strings_),
                            .size_table = Append(image_, BytesOf(sizes_)),
                            .sku_list = Append(image_, BytesOf(kOnlyTheDefaultSku)),
                            .name_table = Append(image_, BytesOf(names_)),
                            .token_count = static_cast<uint16_t>(words_.size()),
                            .extended_count = static_cast<uint16_t>(map_.size()),
                            .guid_count = static_cast<uint16_t>(guids_.size())};
    header.length = static_cast<uint32_t>(image_.size());
    Store(image_, 0, header);
    return image_;
  }

 private:
  uint32_t AddBacking(const PcdBacking& backing, uint32_t default_value) {
    const VariableBackingRecord record{
        .name = Append(strings_, TerminatedText(backing.variable).BytesWithTerminator(), alignof(CHAR16)),
        .default_value = default_value,
        .guid_index = GuidIndex(backing.vendor),
        .value_offset = backing.offset,
        .attributes = backing.attributes};
    return Append(image_, BytesOf(record));
  }

  uint32_t AddName(TerminatedAscii name) {
    const auto known = std::ranges::search(strings_, name.BytesWithTerminator());
    if (!known.empty()) return static_cast<uint32_t>(known.begin() - strings_.begin());
    return Append(strings_, name.BytesWithTerminator(), alignof(char));
  }

  uint16_t GuidIndex(const EFI_GUID& guid) {
    if (!std::ranges::contains(guids_, guid)) guids_.push_back(guid);
    return static_cast<uint16_t>(std::ranges::find(guids_, guid) - guids_.begin());
  }

  std::vector<uint8_t> image_ = std::vector<uint8_t>(sizeof(PcdDatabaseImage));
  std::vector<uint8_t> strings_;
  std::vector<PcdTokenWord> words_;
  std::vector<ExTokenMapEntry> map_;
  std::vector<EFI_GUID> guids_;
  std::vector<BufferSizes> sizes_;
  std::vector<TokenNames> names_;
};

std::vector<TokenDefinition> PlatformTokens() {
  std::vector<TokenDefinition> definitions;
  VisitPcdTokens([&](const auto&... tokens) { definitions = {TokenDefinition::Of(tokens)...}; });
  return definitions;
}

}  // namespace

std::vector<uint8_t> BuildImage(const std::vector<TokenDefinition>& definitions, size_t first, size_t last) {
  ImageBuilder builder;
  for (size_t number = first; number <= last; ++number) {
    const auto found = std::ranges::find(definitions, number, &TokenDefinition::number);
    builder.Add(found == definitions.end() ? TokenDefinition() : *found);
  }
  return builder.Finish();
}

std::vector<uint8_t> BuildPeiImage() { return BuildImage(PlatformTokens(), 1, kPcdLastPeiToken); }

std::vector<uint8_t> BuildDxeImage() {
  const std::vector<TokenDefinition> tokens = PlatformTokens();
  return BuildImage(tokens, kPcdLastPeiToken + 1, tokens.back().number);
}

}  // namespace lumvo::tools::pcd
