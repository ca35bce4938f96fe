// The setup form of one network card's IPv6 settings: what the card holds (its name, type, MAC address, addresses,
// routes, gateways and DNS servers) as lists, and its interface id, duplicate address detection and policy, with the
// manual addresses, gateways and DNS servers under the manual policy. It reaches the settings only through the card's
// EFI_IP6_CONFIG_PROTOCOL, and the device manager lists it under the card's MAC address, since its device path is the
// card's.
//
// The service makes one for each card, once its settings protocol's members are filled in, and destroys it before the
// protocol goes:
//   Box<SettingsFormRecord> form = TRY(MakeBox<SettingsFormRecord>(settings_protocol));
//   TRY(form->CreateIp6SettingsForm(controller, driver_image));
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "network/common/card_form.h"
#include "network/ipv6/settings_form.texts.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::network::ipv6 {

inline constexpr EFI_GUID Ip6SettingsFormsGuid = "02EEA107-98DB-400E-9830-460A1542D799"_guid;

inline constexpr size_t kIp6InterfaceIdTextSize = 25;
inline constexpr size_t kIp6ListTextSize = 255;

// The form's policies, the reverse of EFI_IP6_CONFIG_POLICY's.
enum : uint32_t { kFormPolicyAutomatic = 0, kFormPolicyManual = 1 };

// The form's buffer store, "IP6_CONFIG_IFR_NVDATA". The browser may fill a text field to its end without a
// terminator, so the fields are read only within themselves.
struct IP6_CONFIG_IFR_NVDATA {
  uint32_t Reserved;
  uint32_t Policy;
  uint32_t DadTransmitCount;
  CHAR16 InterfaceId[kIp6InterfaceIdTextSize];
  CHAR16 ManualAddress[kIp6ListTextSize];
  CHAR16 GatewayAddress[kIp6ListTextSize];
  CHAR16 DnsAddress[kIp6ListTextSize];
};
static_assert(sizeof(IP6_CONFIG_IFR_NVDATA) == 1592);
static_assert(offsetof(IP6_CONFIG_IFR_NVDATA, ManualAddress) == 0x3E);
static_assert(offsetof(IP6_CONFIG_IFR_NVDATA, DnsAddress) == 0x43A);

struct Ip6FormAddress {
  EFI_IPv6_ADDRESS address;
  uint8_t prefix_length;  // 0 where the text gives none.
};

// Words between spaces, each a usable unicast address with an optional prefix length of at most 128; none in an
// empty text. One bad word refuses all.
Result<Vector<Ip6FormAddress>> ParseIp6AddressListText(Text text);
// Exactly eight parts of hexadecimal digits between colons, each at most FF.
Result<EFI_IP6_CONFIG_INTERFACE_ID> ParseIp6InterfaceIdText(Text text);
// Each byte in hexadecimal without leading zeros, between colons.
void FormatIp6InterfaceIdText(const EFI_IP6_CONFIG_INTERFACE_ID& id, std::span<CHAR16, kIp6InterfaceIdTextSize> text);

// Lives inside the card's settings record, which must not move while the form is registered.
class SettingsFormRecord final : private common::CardForm, public BufferFormDriver<IP6_CONFIG_IFR_NVDATA> {
 public:
  explicit SettingsFormRecord(EFI_IP6_CONFIG_PROTOCOL& settings);
  ~SettingsFormRecord();

  // Registers the form on a child handle of the controller whose device path is the controller's with a vendor node
  // behind it, holds the controller's managed-network service binding open for that child, and names the card's MAC
  // address in the help text. All or nothing.
  Result<void> CreateIp6SettingsForm(EFI_HANDLE controller, EFI_HANDLE driver_image);

  // Before the settings protocol goes; the destructor does it too. The pending lists go with it.
  Result<void> RemoveIp6SettingsForm();

  // Rebuilds the lists of what the card holds.
  Result<void> RefreshIp6CurrentSetting();

 private:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnRegister() override;
  Result<void> OnFirstRead() override;
  void OnUnregister() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<IP6_CONFIG_IFR_NVDATA> LoadSettings() override;
  // Everything is applied by the form's actions, so a submit changes nothing.
  Result<void> SaveSettings(const IP6_CONFIG_IFR_NVDATA&) override { return {}; }

  void BuildCurrentForm(IfrOpcodeStream& forms);
  void BuildAdvancedForm(IfrOpcodeStream& forms);
  Result<void> OnChanged(QuestionEvent& event, const IP6_CONFIG_IFR_NVDATA& data);
  Result<void> TakeList(Text text, Vector<Ip6FormAddress>& list, TextId refusal);
  Result<void> SaveChanges(const IP6_CONFIG_IFR_NVDATA& data);
  Result<void> CommitChanges(const IP6_CONFIG_IFR_NVDATA& data);
  void DiscardChanges();

  Result<void> ShowIp6InterfaceInfo(const EFI_IP6_CONFIG_INTERFACE_INFO& info);
  Result<void> BuildIp6FormList(LabelSection& section, std::span<const String> texts);

  Result<void> SetData(EFI_IP6_CONFIG_DATA_TYPE type, Bytes data);
  Result<Buffer> GetIp6SettingWithBuffer(EFI_IP6_CONFIG_DATA_TYPE type);

  EFI_IP6_CONFIG_PROTOCOL& settings_;
  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE driver_image_ = nullptr;
  LabelSection host_list_;
  LabelSection route_list_;
  LabelSection gateway_list_;
  LabelSection dns_list_;

  // What the user entered, kept until it is discarded or the form goes. An id that the card never had is not set.
  std::optional<EFI_IP6_CONFIG_INTERFACE_ID> pending_id_;
  Vector<Ip6FormAddress> pending_hosts_;
  Vector<Ip6FormAddress> pending_gateways_;
  Vector<Ip6FormAddress> pending_dns_servers_;
};

}  // namespace lumvo::network::ipv6
