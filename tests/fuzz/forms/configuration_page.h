// What the fuzzers of a setup page's configuration strings share: the page, found by its forms GUID among the handles
// with configuration access, with the header of its store; and the strings made of the input, with '#' for that
// header, handed to the page's access protocol and to the routing protocol. Whatever they say, progress stays inside
// the string and a result is well formed; what the page must keep as it was is the fuzzer's to check after.
#pragma once

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/services/protocol.h"
#include "tests/fuzz/fuzz.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {

struct ConfigurationPage {
  // Once the page's driver has installed it.
  static ConfigurationPage Find(const EFI_GUID& forms, Text store_name) {
    ConfigurationPage page;
    for (const EFI_HANDLE handle : *HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)) {
      const auto path = DevicePathOfHandle(handle);
      const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
      if (vendor != nullptr && vendor->Guid == forms) page.form = handle;
    }
    Require(page.form != nullptr);
    page.access = *ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(page.form);
    page.header = *BuildConfigHeader(forms, store_name, ConfigPathOf(page.form));
    return page;
  }

  EFI_HANDLE form = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  String header;
};

// How the page's own protocol answers.
enum class PageAccess : uint8_t {
  kOwnStore,        // It extracts and routes its own store's strings.
  kVariableStores,  // Its settings are variable stores that the routing reaches without it: it finds nothing.
};

inline void FuzzConfigurationString(const ConfigurationPage& page, PageAccess kind, Bytes input) {
  const std::u16string text = WideTextWith(input, page.header.View());
  const CHAR16* const begin = text.c_str();
  const CHAR16* const end = begin + text.size();

  const CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  const EFI_STATUS extracted = page.access->ExtractConfig(page.access, begin, &progress, &results);
  if (kind == PageAccess::kVariableStores) {
    Require(extracted == EFI_NOT_FOUND && progress == begin && results == nullptr);
  } else {
    Require(progress == nullptr || (progress >= begin && progress <= end));
    if (extracted == EFI_SUCCESS) Require(results != nullptr && ConfigHeaderMatches(results, page.header));
    PoolRelease(results);
  }

  progress = nullptr;
  const EFI_STATUS routed = page.access->RouteConfig(page.access, begin, &progress);
  if (kind == PageAccess::kVariableStores) Require(routed == EFI_NOT_FOUND && progress == begin);
  Require(progress >= begin && progress <= end);
  Ignore(RouteConfiguration(begin));
}

}  // namespace lumvo::tests
