// Configuration strings for the "Tls Auth Configuration" page, through its configuration access, and through the
// routing protocol to it: whatever they say, the page answers with progress inside the string and a well-formed
// result, and no authority is stored.
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tls_cert_setup/tls_ca_forms.h"
#include "tests/fuzz/forms/configuration_page.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using drivers::tls_cert_setup::TlsCaFormsGuid;

struct Page {
  Machine machine{{.volume = {"TlsCertSetup"}, .console = false}};
  ConfigurationPage page = ConfigurationPage::Find(TlsCaFormsGuid, u"TLS_AUTH_CONFIG_IFR_NVDATA");
};

}  // namespace

FUZZ(input) {
  static Page fixture;
  FuzzConfigurationString(fixture.page, PageAccess::kOwnStore, input);

  // The page's buffer only carries a typed owner; nothing that the strings say reaches the variable.
  Require(ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID).Status() == EFI_NOT_FOUND);
}

}  // namespace lumvo::tests
