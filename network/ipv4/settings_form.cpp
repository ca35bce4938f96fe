// The IPv4 settings form: its questions, what it shows of the card's settings, the checks on what the user typed, and
// how a choice is applied through the settings protocol, waiting for an address that takes a moment to settle.
#include "network/ipv4/settings_form.h"

#include "base/containers/buffer.h"
#include "base/device_path/handles.h"
#include "base/hii/popup_box.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/print/text_builder.h"
#include "base/services/event.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr EFI_GUID kFormPathGuid = "9FB1A1F3-3B71-4324-B39A-745CBB015FFF"_guid;
constexpr EFI_VARSTORE_ID kStoreId = 1;
constexpr BufferStore kStore{kStoreId, Ip4SettingsFormsGuid, u"IP4_CONFIG2_IFR_NVDATA"};

constexpr EFI_FORM_ID kMainForm = 1;

enum QuestionId : EFI_QUESTION_ID {
  kConfiguredQuestion = 0x100,
  kDhcpQuestion = 0x101,
  kAddressQuestion = 0x102,
  kMaskQuestion = 0x103,
  kGatewayQuestion = 0x104,
  kDnsQuestion = 0x105,
  kSaveQuestion = 0x106,
};

constexpr uint8_t kAddressTextMinimum = 7;  // "0.0.0.0"
constexpr uint8_t kAddressTextMaximum = kIp4AddressTextSize - 1;
constexpr uint8_t kDnsTextMaximum = kIp4DnsTextSize - 1;  // The last character is the terminator's.

// How long a static address may take to settle, as its duplicate check runs.
constexpr uint64_t kManualAddressWait = Seconds(5);

constexpr uint32_t kLargestSubnetWithBroadcast = 30;
constexpr uint32_t kNoAddress = 0;

constexpr size_t kConfiguredField = offsetof(IP4_CONFIG2_IFR_NVDATA, Configured);
constexpr size_t kDhcpField = offsetof(IP4_CONFIG2_IFR_NVDATA, DhcpEnable);
constexpr size_t kAddressField = offsetof(IP4_CONFIG2_IFR_NVDATA, StationAddress);
constexpr size_t kMaskField = offsetof(IP4_CONFIG2_IFR_NVDATA, SubnetMask);
constexpr size_t kGatewayField = offsetof(IP4_CONFIG2_IFR_NVDATA, GatewayAddress);
constexpr size_t kDnsField = offsetof(IP4_CONFIG2_IFR_NVDATA, DnsAddress);

// A gateway of a static address must be reachable on its subnet. /31 and /32 have no broadcast and take any.
bool IsGatewayOfStation(uint32_t gateway, uint32_t address, uint32_t mask) {
  if (!IsIpv4UnicastInSubnet(gateway, mask)) return false;
  return GetIpv4PrefixLength(mask) > kLargestSubnetWithBroadcast || (gateway & mask) == (address & mask);
}

bool IsUsableDnsServer(const EFI_IPv4_ADDRESS& server) {
  const uint32_t address = Ipv4ToHost(server);
  return address != kNoAddress && address != kIpv4Broadcast;
}

template <size_t kSize>
Result<EFI_IPv4_ADDRESS> ParseField(const CHAR16 (&field)[kSize]) {
  return ParseIp4DottedText(BoundedText(field));
}

// As many of the servers as fit with their separating spaces and the terminator; the others are not shown.
void FormatDnsText(std::span<const EFI_IPv4_ADDRESS> servers, std::span<CHAR16, kIp4DnsTextSize> text) {
  size_t used = 0;
  for (const EFI_IPv4_ADDRESS& server : servers) {
    CHAR16 one[kIp4AddressTextSize];
    FormatIp4DottedText(server, one);
    const Text word = BoundedText(one);
    const size_t separator = used == 0 ? 0 : 1;
    if (used + separator + word.size() >= text.size()) break;
    if (separator != 0) text[used++] = u' ';
    std::copy(word.begin(), word.end(), text.begin() + static_cast<ptrdiff_t>(used));
    used += word.size();
  }
  text[used] = u'\0';
}

}  // namespace

Result<EFI_IPv4_ADDRESS> ParseIp4DottedText(Text text) {
  constexpr size_t kParts = 4;
  constexpr uint32_t kPartLimit = 256;
  EFI_IPv4_ADDRESS address{};
  size_t part = 0;
  uint32_t value = 0;
  for (const CHAR16 c : text) {
    if (c == u'.') {
      if (part + 1 == kParts) return EFI_INVALID_PARAMETER;
      address.Addr[part++] = static_cast<uint8_t>(value);
      value = 0;
      continue;
    }
    if (!IsDecimalDigit(c)) return EFI_INVALID_PARAMETER;
    value = value * 10 + (c - u'0');
    if (value >= kPartLimit) return EFI_INVALID_PARAMETER;
  }
  if (part + 1 != kParts) return EFI_INVALID_PARAMETER;
  address.Addr[part] = static_cast<uint8_t>(value);
  return address;
}

Result<Vector<EFI_IPv4_ADDRESS>> ParseIp4AddressList(Text text) {
  Vector<EFI_IPv4_ADDRESS> addresses;
  for (Text rest = text; !rest.empty();) {
    const Text word = TakeField(rest, u' ');
    if (word.empty()) continue;
    TRY(addresses.Append(TRY(ParseIp4DottedText(word))));
  }
  return addresses;
}

void FormatIp4DottedText(const EFI_IPv4_ADDRESS& address, std::span<CHAR16, kIp4AddressTextSize> text) {
  size_t used = 0;
  for (size_t part = 0; part < sizeof(address.Addr); ++part) {
    if (part != 0) text[used++] = u'.';
    const uint8_t value = address.Addr[part];
    if (value >= 100) text[used++] = static_cast<CHAR16>(u'0' + value / 100);
    if (value >= 10) text[used++] = static_cast<CHAR16>(u'0' + value / 10 % 10);
    text[used++] = static_cast<CHAR16>(u'0' + value % 10);
  }
  text[used] = u'\0';
}

constexpr common::CardTexts kCardTexts{
    .help = kFormSetHelp, .help_with_mac = kHelpWithMac, .mac_line = kCardMac, .mac_line_text = kMacLine};

SettingsFormRecord::SettingsFormRecord(EFI_IP4_CONFIG2_PROTOCOL& settings)
    : CardForm(settings_form_texts, kCardTexts),
      BufferFormDriver(OwnTexts(),
                       {.list_guid = Ip4SettingsFormsGuid, .path_guid = kFormPathGuid, .forms_wait_for_reader = true},
                       kStore),
      settings_(settings) {}

SettingsFormRecord::~SettingsFormRecord() { Ignore(RemoveIp4SettingsForm()); }

Result<void> SettingsFormRecord::CreateIp4SettingsForm(EFI_HANDLE controller, EFI_HANDLE driver_image) {
  controller_ = controller;
  driver_image_ = driver_image;
  return Register(nullptr, TRY(DevicePathOfHandle(controller)));
}

Result<void> SettingsFormRecord::RemoveIp4SettingsForm() {
  TRY(Unregister());
  pending_manual_.Clear();
  pending_gateways_.Clear();
  pending_dns_servers_.Clear();
  return {};
}

void SettingsFormRecord::BuildForms(IfrOpcodeStream& forms) {
  const auto field = [&](size_t offset) { return Field(offset); };
  forms.AppendFormSet(Ip4SettingsFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    common::AppendNetworkDeviceClass(forms);
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kFormSetTitle, [&] {
      forms.AppendCheckboxOpcode(
          {kConfiguredQuestion, kConfigured, kConfiguredHelp, field(kConfiguredField), EFI_IFR_FLAG_CALLBACK});
      forms.AppendSuppressIf(FormCondition::Equals(kConfiguredQuestion, 0), [&] {
        forms.AppendCheckboxOpcode(
            {kDhcpQuestion, kEnableDhcp, kEnableDhcpHelp, field(kDhcpField), EFI_IFR_FLAG_CALLBACK});
        forms.AppendSuppressIf(FormCondition::Equals(kDhcpQuestion, 1), [&] {
          forms.AppendStringQuestion(
              {kAddressQuestion, kLocalAddress, kLocalAddressHelp, field(kAddressField), EFI_IFR_FLAG_CALLBACK},
              kAddressTextMinimum, kAddressTextMaximum);
          forms.AppendStringQuestion(
              {kMaskQuestion, kLocalMask, kLocalMaskHelp, field(kMaskField), EFI_IFR_FLAG_CALLBACK},
              kAddressTextMinimum, kAddressTextMaximum);
          forms.AppendStringQuestion(
              {kGatewayQuestion, kLocalGateway, kLocalGatewayHelp, field(kGatewayField), EFI_IFR_FLAG_CALLBACK},
              kAddressTextMinimum, kAddressTextMaximum);
          forms.AppendStringQuestion({kDnsQuestion, kLocalDns, kLocalDnsHelp, field(kDnsField), EFI_IFR_FLAG_CALLBACK},
                                     kAddressTextMinimum, kDnsTextMaximum);
        });
      });
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendActionOpcode({kSaveQuestion, kSaveAndExit, kSaveAndExitHelp});
    });
  });
}

Result<void> SettingsFormRecord::OnRegister() { return Attach(controller_, driver_image_, driver_handle()); }

Result<void> SettingsFormRecord::OnFirstRead() { return NameCard(hii_handle()); }

void SettingsFormRecord::OnUnregister() { Detach(); }

Result<void> SettingsFormRecord::SetData(EFI_IP4_CONFIG2_DATA_TYPE type, Bytes data) {
  return settings_.SetData(&settings_, type, data.size(), data.empty() ? nullptr : data.data());
}

Result<Buffer> SettingsFormRecord::GetData(EFI_IP4_CONFIG2_DATA_TYPE type) {
  return QueryIntoBuffer([&](size_t* size, void* data) { return settings_.GetData(&settings_, type, size, data); });
}

Result<IP4_CONFIG2_IFR_NVDATA> SettingsFormRecord::LoadSettings() {
  IP4_CONFIG2_IFR_NVDATA data{};
  const auto info = GetData(Ip4Config2DataTypeInterfaceInfo);
  if (!info || info->size() < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) return data;
  const auto interface = Load<EFI_IP4_CONFIG2_INTERFACE_INFO>(*info);
  if (Ipv4ToHost(interface.StationAddress) == kNoAddress) return data;
  data.Configured = 1;
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  size_t size = sizeof(policy);
  TRY(settings_.GetData(&settings_, Ip4Config2DataTypePolicy, &size, &policy));
  if (policy == Ip4Config2PolicyDhcp) {
    data.DhcpEnable = 1;
    return data;
  }
  FillAddressTexts(interface, data);
  return data;
}

// The texts stay empty when the settings cannot all be shown, as with more than one gateway.
void SettingsFormRecord::FillAddressTexts(const EFI_IP4_CONFIG2_INTERFACE_INFO& interface,
                                          IP4_CONFIG2_IFR_NVDATA& data) {
  // No gateway shows as 0.0.0.0, which is how the form is told to clear it.
  EFI_IPv4_ADDRESS gateway{};
  size_t size = sizeof(gateway);
  if (const EFI_STATUS status = settings_.GetData(&settings_, Ip4Config2DataTypeGateway, &size, &gateway);
      status != EFI_NOT_FOUND && status != EFI_SUCCESS) {
    return;
  }
  size = 0;
  const EFI_STATUS dns = settings_.GetData(&settings_, Ip4Config2DataTypeDnsServer, &size, nullptr);
  if (dns != EFI_BUFFER_TOO_SMALL && dns != EFI_NOT_FOUND) return;
  Buffer servers;
  if (dns == EFI_BUFFER_TOO_SMALL) {
    auto got = GetData(Ip4Config2DataTypeDnsServer);
    if (!got) return;
    servers = std::move(*got);
  }

  FormatIp4DottedText(interface.StationAddress, data.StationAddress);
  FormatIp4DottedText(interface.SubnetMask, data.SubnetMask);
  FormatIp4DottedText(gateway, data.GatewayAddress);
  Vector<EFI_IPv4_ADDRESS> list;
  for (size_t offset = 0; offset + sizeof(EFI_IPv4_ADDRESS) <= servers.size(); offset += sizeof(EFI_IPv4_ADDRESS)) {
    if (!list.Append(Load<EFI_IPv4_ADDRESS>(servers, offset))) break;
  }
  FormatDnsText(list, data.DnsAddress);
}

Result<void> SettingsFormRecord::SaveSettings(const IP4_CONFIG2_IFR_NVDATA& data) { return ApplyIp4FormData(data); }

EFI_STATUS SettingsFormRecord::Refuse(TextId message, size_t field, EFI_STATUS status) {
  ShowRefusal(message);
  BlameField(field);
  return status;
}

Result<void> SettingsFormRecord::OnQuestion(QuestionEvent event) {
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  const auto data = ReadEditedSettings();
  if (!data) return EFI_NOT_FOUND;
  if (event.question != kSaveQuestion) return CheckEditedField(event.question, *data);
  TRY(ApplyIp4FormData(*data));
  event.request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  return {};
}

// Each field on its own, as it is left; how they fit together is checked when they are applied.
Result<void> SettingsFormRecord::CheckEditedField(EFI_QUESTION_ID question, const IP4_CONFIG2_IFR_NVDATA& data) {
  switch (question) {
    case kAddressQuestion: {
      const auto address = ParseField(data.StationAddress);
      if (!address || Ipv4ToHost(*address) == kNoAddress || Ipv4ToHost(*address) == kIpv4Broadcast) {
        return Refuse(kInvalidAddress, kAddressField);
      }
      return {};
    }
    case kMaskQuestion: {
      const auto mask = ParseField(data.SubnetMask);
      if (!mask || (Ipv4ToHost(*mask) != 0 && GetIpv4PrefixLength(Ipv4ToHost(*mask)) == kIpv4NotContiguous)) {
        return Refuse(kInvalidMask, kMaskField);
      }
      return {};
    }
    case kGatewayQuestion: {
      const auto gateway = ParseField(data.GatewayAddress);
      if (!gateway || Ipv4ToHost(*gateway) == kIpv4Broadcast) return Refuse(kInvalidGateway, kGatewayField);
      return {};
    }
    case kDnsQuestion: {
      const auto servers = ParseIp4AddressList(BoundedText(data.DnsAddress));
      if (!servers) return Refuse(kInvalidDns, kDnsField, servers.error());
      if (!std::all_of(servers->begin(), servers->end(), IsUsableDnsServer)) {
        return Refuse(kInvalidDns, kDnsField);
      }
      return {};
    }
    default: return {};
  }
}

Result<void> SettingsFormRecord::ApplyIp4FormData(const IP4_CONFIG2_IFR_NVDATA& data) {
  if (data.Configured == 0) return {};
  if (data.DhcpEnable != 0) {
    pending_policy_ = Ip4Config2PolicyDhcp;
    return SetData(Ip4Config2DataTypePolicy, BytesOf(pending_policy_));
  }
  pending_policy_ = Ip4Config2PolicyStatic;
  return ApplyStaticSettings(TRY(CheckStaticSettings(data)));
}

Result<SettingsFormRecord::StaticSettings> SettingsFormRecord::CheckStaticSettings(const IP4_CONFIG2_IFR_NVDATA& data) {
  const auto mask_field = ParseField(data.SubnetMask);
  const uint32_t mask = mask_field ? Ipv4ToHost(*mask_field) : 0;
  if (!mask_field || (mask != 0 && GetIpv4PrefixLength(mask) == kIpv4NotContiguous)) {
    return Refuse(kInvalidMask, kMaskField);
  }
  const auto address_field = ParseField(data.StationAddress);
  const uint32_t address = address_field ? Ipv4ToHost(*address_field) : 0;
  if (!address_field || (mask != 0 && !IsIpv4UnicastInSubnet(address, mask)) || !IsValidIp4Station(address, mask)) {
    return Refuse(kInvalidAddress, kAddressField);
  }
  const auto gateway_field = ParseField(data.GatewayAddress);
  const uint32_t gateway = gateway_field ? Ipv4ToHost(*gateway_field) : 0;
  if (!gateway_field || (mask != 0 && gateway != kNoAddress && !IsGatewayOfStation(gateway, address, mask))) {
    return Refuse(kInvalidGateway, kGatewayField);
  }

  StaticSettings settings{.manual = {*address_field, *mask_field}};
  if (gateway != kNoAddress) TRY(settings.gateways.Append(*gateway_field));
  // A list that does not parse is shown and left out, and the rest still applies.
  if (auto servers = ParseIp4AddressList(BoundedText(data.DnsAddress))) {
    if (!std::all_of(servers->begin(), servers->end(), IsUsableDnsServer)) {
      return Refuse(kInvalidDns, kDnsField);
    }
    settings.dns_servers = std::move(*servers);
  } else if (servers.error() == EFI_OUT_OF_RESOURCES) {
    return EFI_OUT_OF_RESOURCES;
  } else {
    Ignore(Refuse(kInvalidDns, kDnsField));
  }
  return settings;
}

Result<void> SettingsFormRecord::ApplyStaticSettings(StaticSettings settings) {
  pending_manual_.Clear();
  TRY(pending_manual_.Append(settings.manual));
  pending_gateways_ = std::move(settings.gateways);
  pending_dns_servers_ = std::move(settings.dns_servers);

  TRY(SetData(Ip4Config2DataTypePolicy, BytesOf(pending_policy_)));
  TRY(SetManualAddressAndWait());
  // No gateway clears those there were.
  TRY(SetData(Ip4Config2DataTypeGateway, BytesOf(pending_gateways_)));
  if (!pending_dns_servers_.empty()) TRY(SetData(Ip4Config2DataTypeDnsServer, BytesOf(pending_dns_servers_)));
  return {};
}

// The address may settle later, once no other host is found to hold it; that is waited for, for a while.
Result<void> SettingsFormRecord::SetManualAddressAndWait() {
  return common::SetAndWaitForChange(settings_, Ip4Config2DataTypeManualAddress, BytesOf(pending_manual_),
                                     kManualAddressWait);
}

}  // namespace lumvo::network::ipv4
