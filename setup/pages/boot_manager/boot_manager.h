// The boot manager: every visible boot option in the order of "BootOrder", and a boot of the one that is chosen.
#pragma once

#include <optional>

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "boot/load_option.h"
#include "setup/pages/common/display_mode.h"

namespace lumvo::setup::pages::boot_manager {

inline constexpr EFI_GUID BootManagerFormsGuid = "847BC3FE-B974-446D-9449-5AD5412E993B"_guid;

// Where an option stands in a boot order, and the group of a legacy one.
struct OrderedOption {
  uint16_t number;
  std::optional<uint8_t> legacy_group;
};

// Options of one legacy group stand together, behind the first of them; the rest keep their order.
Vector<uint16_t> GroupLegacyOptions(std::span<const OrderedOption> order);

class BootManager : public FormDriver {
 public:
  BootManager();
  virtual ~BootManager() = default;

 protected:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> OnRegister() override;

 private:
  Result<void> BuildPage();
  void AppendOptions(std::span<const boot::LoadOptionRecord> options);
  Result<void> Boot(EFI_QUESTION_ID question);

  DisplayModeSet modes_;
  LabelSection options_{{BootManagerFormsGuid, 0x1000, 0x0000, 0x0001}};
  // The option numbers that the page shows, by question id less one.
  Vector<uint16_t> shown_;
};

}  // namespace lumvo::setup::pages::boot_manager
