// Package lists through the HII database and string protocols.
#include "base/hii/package_list.h"

#include "base/containers/buffer.h"
#include "base/hii/packages.h"
#include "base/services/language.h"
#include "base/services/protocol.h"
#include "uefi/protocol/hii_database.h"
#include "uefi/protocol/hii_string.h"

namespace lumvo::inline base {

Result<Buffer> BuildHiiPackageList(const EFI_GUID& guid, std::initializer_list<Bytes> packages) {
  if (std::all_of(packages.begin(), packages.end(), [](Bytes piece) { return piece.empty(); })) {
    return EFI_INVALID_PARAMETER;
  }
  PackageListBuilder list(guid);
  for (const Bytes piece : packages) list.Add(piece);
  return list.Finish();
}

Result<HiiPackageList> AddHiiPackageList(const EFI_GUID& guid, EFI_HANDLE device,
                                         std::initializer_list<Bytes> packages) {
  const Buffer list = TRY(BuildHiiPackageList(guid, packages));
  return AddWholePackageList(list, device);
}

Result<HiiPackageList> AddWholePackageList(Bytes list, EFI_HANDLE device) {
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  EFI_HII_HANDLE handle = nullptr;
  TRY(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), device,
                               &handle));
  return HiiPackageList(handle);
}

void HiiPackageList::RemoveRegistered() {
  auto* database = FindProtocolInterface<EFI_HII_DATABASE_PROTOCOL>();
  if (database != nullptr) Ignore(database->RemovePackageList(database, Release()));
}

Result<AsciiString> ListHiiLanguages(EFI_HII_HANDLE list) {
  auto* strings = TRY(LocateProtocol<EFI_HII_STRING_PROTOCOL>());
  char no_room = 0;  // The protocol wants a buffer even to be asked the size.
  const Buffer languages = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
    return strings->GetLanguages(strings, list, buffer == nullptr ? &no_room : static_cast<char*>(buffer), size);
  }));
  return AsciiString::FromBytes(languages);
}

Result<String> FetchHiiString(EFI_HII_HANDLE list, EFI_STRING_ID id, AsciiText language) {
  auto* strings = TRY(LocateProtocol<EFI_HII_STRING_PROTOCOL>());
  const AsciiString supported = TRY(ListHiiLanguages(list));
  const AsciiString chosen = TRY(PickPlatformLanguage(supported, language));
  CHAR16 no_room = 0;
  Buffer text = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
    CHAR16* place = buffer == nullptr ? &no_room : static_cast<CHAR16*>(buffer);
    return strings->GetString(strings, chosen.CString(), list, id, place, size, nullptr);
  }));
  return String::Adopt(reinterpret_cast<CHAR16*>(text.Release()));
}

Result<EFI_STRING_ID> StoreHiiString(EFI_HII_HANDLE list, EFI_STRING_ID id, TerminatedText text, AsciiText languages) {
  auto* strings = TRY(LocateProtocol<EFI_HII_STRING_PROTOCOL>());
  const AsciiString supported = TRY(ListHiiLanguages(list));
  bool stored = false;
  for (AsciiText rest = languages.empty() ? supported.View() : languages; !rest.empty();) {
    const AsciiString language = TRY(AsciiString::From(TakeField(rest, ';')));
    // Such a "language" holds the keywords of questions.
    if (languages.empty() && language.View().starts_with("x-UEFI")) continue;
    TRY(id == 0 ? strings->NewString(strings, list, &id, language.CString(), nullptr, text.CString(), nullptr)
                : strings->SetString(strings, list, id, language.CString(), text.CString(), nullptr));
    stored = true;
  }
  if (!stored) return EFI_NOT_FOUND;
  return id;
}

}  // namespace lumvo::inline base
