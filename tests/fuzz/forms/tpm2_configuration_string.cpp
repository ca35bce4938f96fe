// Configuration strings for the TCG2 page, through its configuration access and through the routing protocol to its
// variable stores: the page answers with progress inside the string, and what it detected stays as it found it.
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tpm2_setup/tpm2_form.h"
#include "tests/fuzz/forms/configuration_page.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace drivers::tpm2_setup;

struct Page {
  Machine machine{{.volume = {"ConfigDatabaseService", "Tpm2Setup"}, .console = false}};
  ConfigurationPage page = ConfigurationPage::Find(Tpm2ConfigFormsGuid, kVersionName);
};

}  // namespace

FUZZ(input) {
  static Page fixture;
  FuzzConfigurationString(fixture.page, PageAccess::kVariableStores, input);

  // The routing may change the settings, but never what was detected, nor the settings' size.
  Require(ReadVariable<uint8_t>(kDeviceDetectionName, Tpm2ConfigFormsGuid).value_or(0xFF) == kNoTpmDevice);
  Require(ReadVariable<Tcg2Version>(kVersionName, Tpm2ConfigFormsGuid).has_value());
}

}  // namespace lumvo::tests
