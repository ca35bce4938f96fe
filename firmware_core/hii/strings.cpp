// The string protocol's members over the stored lists, which give a new string the same id in every language.
#include "firmware_core/hii/strings.h"

#include "base/memory/byte_writer.h"
#include "base/services/adapter.h"
#include "base/services/task_priority.h"
#include "firmware_core/hii/database.h"

namespace lumvo::firmware_core::hii {
namespace {

using Strings = EFI_HII_STRING_PROTOCOL;

StringPackage* PackageFor(StoredList& list, AsciiText language) {
  return list.strings.FindIf([&](const StringPackage& package) { return package.Speaks(language); });
}

// An id means the same in all of a list's languages.
size_t LastId(const StoredList& list) {
  size_t last = 0;
  for (const StringPackage& package : list.strings) last = std::max(last, package.LastId());
  return last;
}

Result<void> NewString(Strings&, EFI_HII_HANDLE handle, EFI_STRING_ID& id, TerminatedAscii language,
                       const CHAR16* language_name, TerminatedText text, const EFI_FONT_INFO* /*font*/) {
  const RaisedTpl lock(kDatabaseTpl);
  StoredList& list = *TRY(FindList(handle));
  StringPackage* package = PackageFor(list, language);
  if (package == nullptr) {
    TRY(list.strings.Append(TRY(StringPackage::Create(language, TerminatedText(language_name)))));
    package = &list.strings.back();
  }
  if (LastId(list) == UINT16_MAX) return EFI_OUT_OF_RESOURCES;
  const auto next = static_cast<EFI_STRING_ID>(LastId(list) + 1);
  TRY(package->Set(next, text));
  id = next;
  return {};
}

Result<void> GetString(Strings&, TerminatedAscii language, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16* text,
                       size_t& size, EFI_FONT_INFO** font) {
  if (id == 0) return EFI_INVALID_PARAMETER;
  const RaisedTpl lock(kDatabaseTpl);
  StoredList& list = *TRY(FindList(handle));
  const StringPackage* package = PackageFor(list, language);
  if (const auto found = package == nullptr ? std::nullopt : package->Find(id)) {
    if (font != nullptr) *font = nullptr;
    return CopyToCaller(*found, size, text);
  }
  const bool in_another = list.strings.FindIf([&](const StringPackage& other) { return other.Find(id).has_value(); });
  return in_another ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
}

Result<void> SetString(Strings&, EFI_HII_HANDLE handle, EFI_STRING_ID id, TerminatedAscii language, TerminatedText text,
                       const EFI_FONT_INFO* /*font*/) {
  if (id == 0) return EFI_INVALID_PARAMETER;
  const RaisedTpl lock(kDatabaseTpl);
  StoredList& list = *TRY(FindList(handle));
  StringPackage* package = PackageFor(list, language);
  if (package == nullptr || id > LastId(list)) return EFI_NOT_FOUND;
  return package->Set(id, text);
}

// Every fetch of a string begins here, so it allocates nothing.
Result<void> GetLanguages(Strings&, EFI_HII_HANDLE handle, char* languages, size_t& size) {
  if (languages == nullptr && size != 0) return EFI_INVALID_PARAMETER;
  const RaisedTpl lock(kDatabaseTpl);
  const StoredList& list = *TRY(FindList(handle));
  if (list.strings.empty()) return EFI_NOT_FOUND;
  ByteWriter writer(MutableBytesAt(languages, size));
  for (const StringPackage& package : list.strings) {
    writer.Write(package.PrimaryLanguage()).Write(&package == &list.strings.back() ? '\0' : ';');
  }
  size = writer.Position();
  return writer.Finish().Status();
}

Result<void> GetSecondaryLanguages(Strings&, EFI_HII_HANDLE handle, TerminatedAscii primary, char* languages,
                                   size_t& size) {
  const RaisedTpl lock(kDatabaseTpl);
  const StringPackage* package = PackageFor(*TRY(FindList(handle)), primary);
  if (package == nullptr) return EFI_INVALID_LANGUAGE;
  if (package->SecondaryLanguages().empty()) return EFI_NOT_FOUND;
  return CopyToCaller(package->SecondaryLanguages().BytesWithTerminator(), size, languages);
}

}  // namespace

constexpr EFI_HII_STRING_PROTOCOL kStringProtocol{
    .NewString = Function<&NewString>,
    .GetString = Function<&GetString>,
    .SetString = Function<&SetString>,
    .GetLanguages = Function<&GetLanguages>,
    .GetSecondaryLanguages = Function<&GetSecondaryLanguages>,
};

}  // namespace lumvo::firmware_core::hii
