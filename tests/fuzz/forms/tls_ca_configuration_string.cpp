// Configuration strings for the "Tls Auth Configuration" page, through its configuration access, and through the
// routing protocol to it: whatever they say, the page answers with progress inside the string and a well-formed
// result, and no authority is stored.
#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tls_cert_setup/tls_ca_forms.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {
namespace {

using drivers::tls_cert_setup::TlsCaFormsGuid;

struct Page {
  Page() {
    for (const EFI_HANDLE handle : *HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)) {
      const auto path = DevicePathOfHandle(handle);
      const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
      if (vendor != nullptr && vendor->Guid == TlsCaFormsGuid) form = handle;
    }
    Require(form != nullptr);
    access = *ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(form);
    header = *BuildConfigHeader(TlsCaFormsGuid, u"TLS_AUTH_CONFIG_IFR_NVDATA", ConfigPathOf(form));
  }

  Machine machine{{.volume = {"TlsCertSetup"}, .console = false}};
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
  const EFI_STATUS extracted = page.access->ExtractConfig(page.access, begin, &progress, &results);
  Require(progress == nullptr || (progress >= begin && progress <= end));
  if (extracted == EFI_SUCCESS) Require(results != nullptr && ConfigHeaderMatches(results, page.header));
  PoolRelease(results);

  progress = nullptr;
  Ignore(page.access->RouteConfig(page.access, begin, &progress));
  Require(progress >= begin && progress <= end);
  Ignore(RouteConfiguration(begin));

  // The page's buffer only carries a typed owner; nothing that the strings say reaches the variable.
  Require(ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID).Status() == EFI_NOT_FOUND);
}

}  // namespace lumvo::tests
