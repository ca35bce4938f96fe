// Configuration strings through the routing protocol, a driver, a variable and the validator.
#include "base/hii/config_string.h"
#include "base/hii/config_validator.h"
#include "tests/fuzz/fuzz.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_config_routing.h"

namespace lumvo::tests {

using namespace test_form;

// Registers a fresh test form for each input, turns the bytes into a configuration string and
// hands that one string to routing, to the validator and to both block conversions. Most answers
// are ignored; the firm demand is on the progress pointer.
FUZZ(input) {
  static const Machine machine({.console = false});
  TestForm form;
  Require(form.Register().has_value());

  // '#' and '$' stand for the headers of the two stores, which no search would find.
  std::u16string text;
  for (const CHAR16 character : WideText(input)) {
    if (character != u'#' && character != u'$') {
      text += character;
    } else {
      // The header depends on the path of this run's driver handle, so it is built here and not
      // kept between inputs.
      const String header = *BuildConfigHeader(kFormsGuid, character == u'#' ? kStoreName : kVariableName,
                                               ConfigPathOf(form.driver_handle()));
      text += header.View();
    }
  }

  Ignore(RouteConfiguration(text.c_str()));
  HiiConfigValidator(text.c_str(), 0, ValidatorAction::kValidate);
  HiiConfigValidator(text.c_str(), 0, ValidatorAction::kApplyDefaults);

  auto* routing = FindProtocolInterface<EFI_HII_CONFIG_ROUTING_PROTOCOL>();
  uint8_t block[16] = {};
  size_t size = sizeof(block);
  const CHAR16* progress = nullptr;
  Ignore(routing->ConfigToBlock(routing, text.c_str(), block, &size, &progress));
  // Progress starts as null, so this also requires that the call set it, even when it fails.
  Require(progress >= text.c_str() && progress <= text.c_str() + text.size());
  CHAR16* answer = nullptr;
  // Reads the block as the conversion above left it, zeros where nothing was written.
  Ignore(routing->BlockToConfig(routing, text.c_str(), block, sizeof(block), &answer, &progress));
  PoolRelease(answer);
}

}  // namespace lumvo::tests
