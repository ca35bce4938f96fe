// The parser of flash lists.
#include "tools/flash/flash_list.h"

#include <algorithm>
#include <format>
#include <fstream>
#include <random>
#include <sstream>

#include "base/text/parse.h"
#include "uefi/pi/dependency.h"
#include "uefi/ppi/markers.h"

namespace lumvo::tools::flash {
namespace {

const std::map<std::string, EFI_FV_FILETYPE> kKinds = {
    {"reset", EFI_FV_FILETYPE_SECURITY_CORE},
    {"pei-core", EFI_FV_FILETYPE_PEI_CORE},
    {"peim", EFI_FV_FILETYPE_PEIM},
    {"volume", EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE},
    {"dxe-core", EFI_FV_FILETYPE_DXE_CORE},
    {"driver", EFI_FV_FILETYPE_DRIVER},
    {"application", EFI_FV_FILETYPE_APPLICATION},
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  for (std::string piece; std::getline(stream, piece, separator);) pieces.push_back(piece);
  return pieces;
}

}  // namespace

EFI_GUID GuidFromName(const std::string& name) {
  std::array<uint32_t, sizeof(EFI_GUID) / sizeof(uint32_t)> words;
  std::seed_seq(name.begin(), name.end()).generate(words.begin(), words.end());
  return std::bit_cast<EFI_GUID>(words);
}

void FlashList::Read(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(std::format("cannot read {}", path.string()));
  int number = 1;
  for (std::string line; std::getline(file, line); ++number) {
    try {
      ReadLine(line.substr(0, line.find('#')));
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(std::format("{}:{}: {}", path.string(), number, error.what()));
    }
  }
}

void FlashList::ReadLine(const std::string& line) {
  std::istringstream words(line);
  std::string kind, name, word;
  if (!(words >> kind)) return;
  if (!(words >> name)) throw std::runtime_error("a name is missing");
  if (kind == "guid") {
    words >> word;
    named_guids_[name] = Guid(word);
  } else if (kind == "omit") {
    const auto omitted = std::erase_if(entries_, [&](const Entry& entry) { return entry.name == name; });
    if (omitted == 0) throw std::runtime_error(std::format("{} is not in the flash", name));
  } else if (kKinds.contains(kind)) {
    Entry entry{.type = kKinds.at(kind), .name = name, .file_name = GuidFromName(name)};
    while (words >> word) ReadOption(entry, word);
    Add(std::move(entry));
  } else {
    throw std::runtime_error(std::format("unknown kind \"{}\"", kind));
  }
}

void FlashList::ReadOption(Entry& entry, const std::string& option) const {
  const std::string value = option.substr(option.find('=') + 1);
  if (option == "first") {
    entry.first = true;
  } else if (option.starts_with("file=")) {
    entry.file_name = Guid(value);
  } else if (option.starts_with("needs=")) {
    entry.dependency = Dependency(value);
    entry.needs_memory = std::ranges::any_of(Split(value, ','), [&](const std::string& needed) {
      return !needed.starts_with('!') && Guid(needed) == EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI::kGuid;
    });
  } else if (option.starts_with("raw=")) {
    entry.raw_files.push_back(value);
  } else if (option.starts_with("in=")) {
    const auto parent = std::ranges::find(entries_, value, &Entry::name);
    if (parent == entries_.end() || parent->type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      throw std::runtime_error(std::format("no earlier line makes a volume {}", value));
    }
    entry.parent = value;
  } else {
    throw std::runtime_error(std::format("unknown option \"{}\"", option));
  }
}

void FlashList::Add(Entry entry) {
  const auto twin = std::ranges::find(entries_, entry.file_name, &Entry::file_name);
  if (twin != entries_.end()) throw std::runtime_error(std::format("{} has the same file name", twin->name));
  entries_.push_back(std::move(entry));
}

EFI_GUID FlashList::Guid(const std::string& text) const {
  if (named_guids_.contains(text)) return named_guids_.at(text);
  const auto guid = ParseGuidText(std::u16string(text.begin(), text.end()));
  if (!guid) throw std::runtime_error(std::format("\"{}\" is neither a GUID nor the name of one", text));
  return *guid;
}

Blob FlashList::Dependency(const std::string& text) const {
  Blob expression;
  for (const std::string& needed : Split(text, ',')) {
    const bool follows_another = !expression.empty();
    const bool negated = needed.starts_with('!');
    expression.push_back(EFI_DEP_PUSH);
    Append(expression, Guid(needed.substr(negated)));
    if (negated) expression.push_back(EFI_DEP_NOT);
    if (follows_another) expression.push_back(EFI_DEP_AND);
  }
  if (expression.empty()) throw std::runtime_error("needs what?");
  expression.push_back(EFI_DEP_END);
  return expression;
}

}  // namespace lumvo::tools::flash
