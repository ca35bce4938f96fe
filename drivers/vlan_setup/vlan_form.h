// The VLAN page of one network controller: a VLAN to add or update, and the listed VLANs to remove. It stores
// nothing; the controller's VLAN configuration keeps the VLANs, and the page only asks it and reconnects the
// controller so that the network builds or drops the VLANs' devices.
#pragma once

#include <array>

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "drivers/vlan_setup/vlan_setup.texts.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::drivers::vlan_setup {

inline constexpr EFI_GUID VlanFormsGuid = "D79DF6B0-EF44-43BD-9797-43E93BCF5FA8"_guid;

inline constexpr size_t kMaximumListedVlans = 100;

// The form's buffer store, "VlanNvData".
struct VlanNvData {
  uint16_t VlanId;
  uint8_t Priority;
  uint8_t VlanList[kMaximumListedVlans];  // 1: selected for removal.
  uint8_t Reserved;
};
static_assert(sizeof(VlanNvData) == 104);

// Lives in the controller's record, which must not move while the form is registered.
class VlanForm final : public BufferFormDriver<VlanNvData> {
 public:
  VlanForm(EFI_HANDLE controller, EFI_HANDLE agent, EFI_VLAN_CONFIG_PROTOCOL& config);
  ~VlanForm();

  // On a child handle of the controller, whose path is the controller's and a vendor node, holding the VLAN
  // configuration open for that child, with the controller's MAC address in the title. All or nothing.
  Result<void> InstallVlanForm();
  Result<void> RemoveVlanForm() { return Unregister(); }

  // The list as the configuration has it, the first hundred.
  Result<void> RefreshVlanList();

 private:
  enum QuestionId : EFI_QUESTION_ID {
    kVlanIdQuestion = 1,
    kPriorityQuestion = 2,
    kFirstListedQuestion = 3,
    kAddQuestion = 0x1000,
    kRemoveQuestion = 0x2000,
    kEnterQuestion = 0x3000,
  };
  static constexpr EFI_FORM_ID kConfigurationForm = 1, kMainForm = 2;
  static constexpr uint16_t kListStart = 1, kListEnd = 0xFFFF;

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnRegister() override;
  Result<void> OnFirstRead() override;
  void OnUnregister() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<VlanNvData> LoadSettings() override { return VlanNvData{}; }
  Result<void> SaveSettings(const VlanNvData& /*settings*/) override { return {}; }

  void AddVlan(VlanNvData& edited);
  void RemoveSelectedVlans(VlanNvData& edited);
  // The new VLAN's device if it came, else the controller, so that the network above it starts.
  void ConnectVlanDevice(uint16_t id) const;
  Result<void> NameControllerInTitle();

  // A text of this controller's own copy of the table.
  template <MessageSignature kSignature>
  Message<kSignature> Own(Message<kSignature> message) const {
    return {{&own_texts_, message.id}};
  }

  TextTable own_texts_;
  EFI_HANDLE controller_;
  EFI_HANDLE agent_;
  EFI_VLAN_CONFIG_PROTOCOL& config_;
  OpenedProtocol<EFI_VLAN_CONFIG_PROTOCOL> held_by_form_;
  uint16_t listed_count_ = 0;
  std::array<uint16_t, kMaximumListedVlans> listed_ids_{};
  LabelSection list_{{VlanFormsGuid, kConfigurationForm, kListStart, kListEnd}};
};

}  // namespace lumvo::drivers::vlan_setup
