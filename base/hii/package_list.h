// Registering packages with the HII database, and fetching their strings.
#pragma once

#include "base/text/string.h"
#include "uefi/hii/packages.h"

namespace lumvo::inline base {

// The list's header, the packages, and the end package. Each piece holds whole packages; EFI_INVALID_PARAMETER for
// none.
Result<Buffer> BuildHiiPackageList(const EFI_GUID& guid, std::initializer_list<Bytes> packages);

// A registered package list, removed when this dies.
class HiiPackageList {
 public:
  constexpr HiiPackageList() = default;
  explicit constexpr HiiPackageList(EFI_HII_HANDLE registered) : handle_(registered) {}
  constexpr HiiPackageList(HiiPackageList&& other) noexcept : handle_(other.Release()) {}
  HiiPackageList& operator=(HiiPackageList&& other) noexcept {
    RemoveHiiPackageList();
    handle_ = other.Release();
    return *this;
  }
  ~HiiPackageList() { RemoveHiiPackageList(); }

  // Checked here, since most that die hold nothing: those that were moved away.
  void RemoveHiiPackageList() {
    if (handle_ != nullptr) RemoveRegistered();
  }
  constexpr EFI_HII_HANDLE Release() { return std::exchange(handle_, nullptr); }

  constexpr EFI_HII_HANDLE Handle() const { return handle_; }
  constexpr explicit operator bool() const { return handle_ != nullptr; }

 private:
  void RemoveRegistered();

  EFI_HII_HANDLE handle_ = nullptr;
};

// A list with its header and end package, as it lies. The device may be null.
Result<HiiPackageList> AddWholePackageList(Bytes list, EFI_HANDLE device);

// The device may be null.
Result<HiiPackageList> AddHiiPackageList(const EFI_GUID& guid, EFI_HANDLE device,
                                         std::initializer_list<Bytes> packages);

// With semicolons between them.
Result<AsciiString> ListHiiLanguages(EFI_HII_HANDLE list);

// In the best of the requested language, the platform's, and the list's first.
Result<String> FetchHiiString(EFI_HII_HANDLE list, EFI_STRING_ID id, AsciiText language = {});

// In the given languages, or else in all of the list's. The id 0 asks for a new one.
Result<EFI_STRING_ID> StoreHiiString(EFI_HII_HANDLE list, EFI_STRING_ID id, TerminatedText text,
                                     AsciiText languages = {});

}  // namespace lumvo::inline base
