// Encodes a table as HII string packages, and writes the C++ around them.
#include "tools/text_table/generate.h"

#include <format>

#include "tools/common/files.h"
#include "uefi/hii/packages.h"

namespace lumvo::tools::text_table {
namespace {

constexpr EFI_STRING_ID kLanguageNameId = 1;

std::map<EFI_STRING_ID, std::u16string> TextsIn(const Table& table, const Language& language) {
  std::map<EFI_STRING_ID, std::u16string> texts{{kLanguageNameId, language.name}};
  for (const auto& [id, entry] : table.entries) {
    const bool translated = entry.text_by_language.contains(language.tag);
    texts[id] = entry.text_by_language.at(translated ? language.tag : table.languages.front().tag);
  }
  return texts;
}

// One block of a single text for each id from 1 on, and an empty text for an id that the table leaves out: some
// databases take no other kind of block, and refuse a whole package for one skip.
std::vector<uint8_t> StringBlocks(const std::map<EFI_STRING_ID, std::u16string>& texts) {
  std::vector<uint8_t> blocks;
  EFI_STRING_ID next_id = kLanguageNameId;
  for (const auto& [id, text] : texts) {
    for (; next_id < id; ++next_id) Append(blocks, EFI_HII_SIBT_STRING_UCS2, u'\0');
    Append(blocks, EFI_HII_SIBT_STRING_UCS2, text, u'\0');
    ++next_id;
  }
  Append(blocks, EFI_HII_SIBT_END);
  return blocks;
}

std::vector<uint8_t> StringPackages(const Table& table) {
  std::vector<uint8_t> packages;
  for (const Language& language : table.languages) {
    const std::vector<uint8_t> blocks = StringBlocks(TextsIn(table, language));
    const auto header_size = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + language.tag.size() + 1);
    const EFI_HII_STRING_PACKAGE_HDR header{
        .Header = {.Length = static_cast<uint32_t>(header_size + blocks.size()), .Type = EFI_HII_PACKAGE_STRINGS},
        .HdrSize = header_size,
        .StringInfoOffset = header_size,
        .LanguageName = kLanguageNameId,
    };
    Append(packages, header, language.tag, '\0', blocks);
  }
  return packages;
}

}  // namespace

std::string GenerateHeader(const Table& table, const std::string& name) {
  std::string constants;
  for (const auto& [id, entry] : table.entries) {
    constants += std::format("inline constexpr Message<\"{}\"> k{}{{{{&{}, {}}}}};\n", entry.signature, entry.name,
                             table.variable, id);
  }
  return std::format(R"(// Generated from {}.
#pragma once

#include "base/hii/text_table.h"

namespace {} {{

extern constinit TextTable {};

{}
}}
)",
                     name, table.cpp_namespace, table.variable, constants);
}

// The packages are laid out as a whole list, with its header and end package, so that registering the texts alone
// needs only the list's name filled in; the name is left zero here.
std::string GenerateSource(const Table& table, const std::string& name) {
  const std::vector<uint8_t> packages = StringPackages(table);
  const EFI_HII_PACKAGE_HEADER end{.Length = sizeof(EFI_HII_PACKAGE_HEADER), .Type = EFI_HII_PACKAGE_END};
  const EFI_HII_PACKAGE_LIST_HEADER header{
      .PackageListGuid = {},
      .PackageLength = static_cast<uint32_t>(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + packages.size() + sizeof(end)),
  };
  std::vector<uint8_t> list;
  Append(list, header, packages, end);
  std::string bytes;
  for (const uint8_t byte : list) bytes += std::to_string(byte) + ',';
  return std::format(R"(// Generated from {0}.
#include "{0}.h"

alignas(8) static constinit uint8_t kList[] = {{{1}}};
constinit lumvo::TextTable {2}::{3} = lumvo::TextTable::InWholeList(kList);
)",
                     name, bytes, table.cpp_namespace, table.variable);
}

}  // namespace lumvo::tools::text_table
