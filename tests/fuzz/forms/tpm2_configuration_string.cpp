// Configuration strings for the TCG2 page, through its configuration access and through the routing protocol to its
// variable stores: the page answers with progress inside the string, and what it detected stays as it found it.
#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tpm2_setup/tpm2_form.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {
namespace {

using namespace drivers::tpm2_setup;

struct Page {
  Page() {
    for (const EFI_HANDLE handle : *HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)) {
      const auto path = DevicePathOfHandle(handle);
      const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
      if (vendor != nullptr && vendor->Guid == Tpm2ConfigFormsGuid) form = handle;
    }
    Require(form != nullptr);
    access = *ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(form);
    header = *BuildConfigHeader(Tpm2ConfigFormsGuid, kVersionName, ConfigPathOf(form));
  }

  Machine machine{{.volume = {"ConfigDatabaseService", "Tpm2Setup"}, .console = false}};
  EFI_HANDLE form = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access = nullptr;
  String header;
};

}  // namespace

FUZZ(input) {
  static Page page;
  const std::u16string text = WideTextWith(input, page.header.View());
  const CHAR16* const begin = text.c_str();
  const CHAR16* const end = begin + text.size();

  const CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  Require(page.access->ExtractConfig(page.access, begin, &progress, &results) == EFI_NOT_FOUND);
  Require(progress == begin && results == nullptr);
  progress = nullptr;
  Require(page.access->RouteConfig(page.access, begin, &progress) == EFI_NOT_FOUND);
  Require(progress == begin);
  Ignore(RouteConfiguration(begin));
  Require(progress >= begin && progress <= end);

  // The routing may change the settings, but never what was detected, nor the settings' size.
  Require(ReadVariable<uint8_t>(kDeviceDetectionName, Tpm2ConfigFormsGuid).value_or(0xFF) == kNoTpmDevice);
  Require(ReadVariable<Tcg2Version>(kVersionName, Tpm2ConfigFormsGuid).has_value());
}

}  // namespace lumvo::tests
