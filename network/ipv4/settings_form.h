// The setup form of one network card's IPv4 settings: whether the card is configured, DHCP or a static address with
// its mask, gateway and DNS servers. It reaches the settings only through the card's EFI_IP4_CONFIG2_PROTOCOL, and
// the device manager lists it under the card's MAC address, since its device path is the card's.
#pragma once

#include "base/hii/form_driver.h"
#include "network/common/card_form.h"
#include "network/ipv4/settings_form.texts.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::network::ipv4 {

inline constexpr EFI_GUID Ip4SettingsFormsGuid = "9B942747-154E-4D29-A436-BF7100C8B53B"_guid;

inline constexpr size_t kIp4AddressTextSize = 16;  // "255.255.255.255" and its terminator.
inline constexpr size_t kIp4DnsTextSize = 255;

// The form's buffer store, "IP4_CONFIG2_IFR_NVDATA". The browser may fill a text field to its end without a
// terminator, so the fields are read only within themselves.
struct IP4_CONFIG2_IFR_NVDATA {
  uint8_t Configured;
  uint8_t DhcpEnable;
  CHAR16 StationAddress[kIp4AddressTextSize];
  CHAR16 SubnetMask[kIp4AddressTextSize];
  CHAR16 GatewayAddress[kIp4AddressTextSize];
  CHAR16 DnsAddress[kIp4DnsTextSize];
};
static_assert(sizeof(IP4_CONFIG2_IFR_NVDATA) == 608);

// Up to four parts of decimal digits between dots, each below 256, of which an empty one is 0; exactly four.
Result<EFI_IPv4_ADDRESS> ParseIp4DottedText(Text text);
// Words between runs of spaces, each an address; none in an empty text.
Result<Vector<EFI_IPv4_ADDRESS>> ParseIp4AddressList(Text text);
// "%d.%d.%d.%d", terminated.
void FormatIp4DottedText(const EFI_IPv4_ADDRESS& address, std::span<CHAR16, kIp4AddressTextSize> text);

// Lives inside the card's settings record, which must not move while the form is registered.
class SettingsFormRecord final : private common::CardForm, public BufferFormDriver<IP4_CONFIG2_IFR_NVDATA> {
 public:
  explicit SettingsFormRecord(EFI_IP4_CONFIG2_PROTOCOL& settings);
  ~SettingsFormRecord();

  // At the driver's Start, once the settings protocol's members are filled in (it need not be installed yet):
  // registers the form on a child handle of the controller whose device path is the controller's with a vendor node
  // behind it, holds the controller's managed-network service binding open for that child, and names the card's MAC
  // address in the help text. All or nothing.
  Result<void> CreateIp4SettingsForm(EFI_HANDLE controller, EFI_HANDLE driver_image);

  // At the driver's Stop, before the settings protocol goes; the destructor does it too.
  Result<void> RemoveIp4SettingsForm();

  // Applies what the user chose: nothing unless configured, then DHCP or the checked static address, gateway and DNS
  // servers. A value that is refused is shown in a pop-up, and nothing is applied.
  Result<void> ApplyIp4FormData(const IP4_CONFIG2_IFR_NVDATA& data);

 private:
  // The checked choices of a static configuration.
  struct StaticSettings {
    EFI_IP4_CONFIG2_MANUAL_ADDRESS manual;
    Vector<EFI_IPv4_ADDRESS> gateways;
    Vector<EFI_IPv4_ADDRESS> dns_servers;
  };

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnRegister() override;
  Result<void> OnFirstRead() override;
  void OnUnregister() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<IP4_CONFIG2_IFR_NVDATA> LoadSettings() override;
  Result<void> SaveSettings(const IP4_CONFIG2_IFR_NVDATA& data) override;

  Result<void> CheckEditedField(EFI_QUESTION_ID question, const IP4_CONFIG2_IFR_NVDATA& data);
  Result<StaticSettings> CheckStaticSettings(const IP4_CONFIG2_IFR_NVDATA& data);
  Result<void> ApplyStaticSettings(StaticSettings settings);
  Result<void> SetManualAddressAndWait();
  void FillAddressTexts(const EFI_IP4_CONFIG2_INTERFACE_INFO& interface, IP4_CONFIG2_IFR_NVDATA& data);

  Result<void> SetData(EFI_IP4_CONFIG2_DATA_TYPE type, Bytes data);
  Result<Buffer> GetData(EFI_IP4_CONFIG2_DATA_TYPE type);

  // Shows the text, with the field that it is about blamed for a failing save.
  EFI_STATUS Refuse(TextId message, size_t field, EFI_STATUS status = EFI_INVALID_PARAMETER);

  EFI_IP4_CONFIG2_PROTOCOL& settings_;
  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE driver_image_ = nullptr;

  // What was last applied, kept until the form goes.
  EFI_IP4_CONFIG2_POLICY pending_policy_ = Ip4Config2PolicyStatic;
  Vector<EFI_IP4_CONFIG2_MANUAL_ADDRESS> pending_manual_;
  Vector<EFI_IPv4_ADDRESS> pending_gateways_;
  Vector<EFI_IPv4_ADDRESS> pending_dns_servers_;
};

}  // namespace lumvo::network::ipv4
