// The IPv6 settings form: its three forms, the lists of what the card holds, the checks on what the user typed, and
// the actions that apply a choice through the settings protocol, waiting for manual addresses while their duplicate
// detection runs.
#include "network/ipv6/settings_form.h"

#include "base/device_path/handles.h"
#include "base/net/address.h"
#include "base/net/interface_info.h"
#include "base/print/text_builder.h"
#include "base/text/parse.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr EFI_GUID kFormPathGuid = "5BEDB5CC-D830-4EB2-8742-2D4CC9B54F2C"_guid;
constexpr EFI_VARSTORE_ID kStoreId = 1;
constexpr BufferStore kStore{kStoreId, Ip6SettingsFormsGuid, u"IP6_CONFIG_IFR_NVDATA"};

constexpr EFI_FORM_ID kCurrentForm = 1;
constexpr EFI_FORM_ID kAdvancedForm = 2;
constexpr EFI_FORM_ID kEntryForm = 3;

// These numbers tie the form's opcodes to the cases in OnQuestion and OnChanged. The policy's
// number also stands in the condition that hides the advanced form.
enum QuestionId : EFI_QUESTION_ID {
  kDadQuestion = 0x1,
  kPolicyQuestion = 0x2,
  kAdvancedQuestion = 0x3,
  kInterfaceIdQuestion = 0x101,
  kHostsQuestion = 0x102,
  kGatewaysQuestion = 0x103,
  kDnsQuestion = 0x104,
  kSaveQuestion = 0x105,
  kCommitQuestion = 0x106,
  kDiscardQuestion = 0x107,
  kEnterQuestion = 0x108,
};

// A start label and the end label enclose the place where a list's rows are put at run time. The
// four lists share the end label, so the start labels have to differ.
constexpr uint16_t kHostLabel = 0x9000;
constexpr uint16_t kRouteLabel = 0xA000;
constexpr uint16_t kGatewayLabel = 0xB000;
constexpr uint16_t kDnsLabel = 0xC000;
constexpr uint16_t kEndLabel = 0xFFFF;

constexpr uint8_t kInterfaceIdTextMinimum = 1;
constexpr uint8_t kInterfaceIdTextMaximum = 23;  // "ff:ff:ff:ff:ff:ff:ff:ff"
constexpr uint8_t kListTextMinimum = 2;
constexpr uint8_t kListTextMaximum = kIp6ListTextSize - 1;  // The last character is the terminator's.
// The browser enforces this bound through the numeric question; SaveChanges passes the count on
// without testing it again.
constexpr uint64_t kMostDadTransmits = 10;

constexpr size_t kInterfaceIdParts = 8;
constexpr uint32_t kLargestPart = 0xFF;

constexpr uint8_t kEthernetType = 1;
constexpr uint8_t kExperimentalEthernetType = 2;

// How long manual addresses may take to settle, as their duplicate detection runs.
constexpr uint64_t kManualAddressWait = Seconds(5);

// Offsets into the structure that the browser edits. A question declared with one of them stores
// its answer in the very field that OnChanged and SaveChanges read later.
constexpr size_t kPolicyField = offsetof(IP6_CONFIG_IFR_NVDATA, Policy);
constexpr size_t kDadField = offsetof(IP6_CONFIG_IFR_NVDATA, DadTransmitCount);
constexpr size_t kInterfaceIdField = offsetof(IP6_CONFIG_IFR_NVDATA, InterfaceId);
constexpr size_t kHostsField = offsetof(IP6_CONFIG_IFR_NVDATA, ManualAddress);
constexpr size_t kGatewaysField = offsetof(IP6_CONFIG_IFR_NVDATA, GatewayAddress);
constexpr size_t kDnsField = offsetof(IP6_CONFIG_IFR_NVDATA, DnsAddress);

constexpr common::CardTexts kCardTexts{.help = kFormSetHelp, .help_with_mac = kHelpWithMac};

// The text of an address in the form's lists.
Result<String> FormatIp6FormAddress(const EFI_IPv6_ADDRESS& address) {
  CHAR16 text[kIpv6TextSize];
  return String::From(TRY(FormatIpv6Text(address, text, kFormIpv6Text)));
}

Result<String> PrefixText(const EFI_IPv6_ADDRESS& address, uint8_t prefix_length) {
  return TextBuilder().AppendResult(FormatIp6FormAddress(address)).AppendFormat(u"/%d", prefix_length).Finish();
}

// The addresses of a list item's data: 16 bytes each.
Result<Vector<String>> AddressTexts(Bytes data) {
  Vector<String> texts;
  // The condition asks for a whole address, so a tail shorter than 16 bytes is left out: 40 bytes
  // give two addresses and the last 8 are ignored. Empty data gives an empty list, which is how a
  // missing setting is shown.
  for (size_t offset = 0; offset + sizeof(EFI_IPv6_ADDRESS) <= data.size(); offset += sizeof(EFI_IPv6_ADDRESS)) {
    TRY(texts.Append(TRY(FormatIp6FormAddress(Load<EFI_IPv6_ADDRESS>(data, offset)))));
  }
  return texts;
}

// One typed list serves two layouts. Manual addresses keep their prefix length and are marked as
// not anycast; gateways and DNS servers are bare addresses, so a prefix length typed with them is
// dropped here.
template <class Entry>
Result<Vector<Entry>> CollectIp6FormList(std::span<const Ip6FormAddress> list) {
  Vector<Entry> entries;
  for (const Ip6FormAddress& item : list) {
    if constexpr (std::is_same_v<Entry, EFI_IP6_CONFIG_MANUAL_ADDRESS>) {
      TRY(entries.Append({item.address, false, item.prefix_length}));
    } else {
      TRY(entries.Append(item.address));
    }
  }
  return entries;
}

}  // namespace

// Addresses are separated by spaces. "2001:db8::1/64  2001:db8::2" gives two entries, with lengths
// 64 and 0. One bad word refuses the whole text, while a text that is empty or holds only spaces
// succeeds with an empty list.
Result<Vector<Ip6FormAddress>> ParseIp6AddressListText(Text text) {
  Vector<Ip6FormAddress> addresses;
  for (Text rest = text; !rest.empty();) {
    const Text word = TakeField(rest, u' ');
    // Two spaces in a row, or one at the start, yield an empty word, which is skipped and not
    // refused.
    if (word.empty()) continue;
    const auto parsed = ParseIpv6AddressPrefix(word);
    if (!parsed) return EFI_INVALID_PARAMETER;
    // A missing prefix becomes 0 before the range test below, which would otherwise judge the
    // marker value as if it were a length.
    const uint8_t length = parsed->length == ParsedIpv6::kNoPrefix ? 0 : parsed->length;
    if (length > kIpv6MaximumPrefix || !IsIpv6UsableUnicast(parsed->address)) return EFI_INVALID_PARAMETER;
    TRY(addresses.Append({parsed->address, length}));
  }
  return addresses;
}

// Takes exactly eight hexadecimal parts with colons between them, each at most ff.
// "2:0:5e:10:0:0:0:1a" gives the bytes 02 00 5E 10 00 00 00 1A. There is no shorthand: "::" holds
// an empty part and is refused.
Result<EFI_IP6_CONFIG_INTERFACE_ID> ParseIp6InterfaceIdText(Text text) {
  EFI_IP6_CONFIG_INTERFACE_ID id{};
  size_t part = 0;
  for (Text rest = text;;) {
    const size_t colon = rest.find(u':');
    const Text digits = rest.substr(0, colon);
    // Tested before the part is stored, so a ninth part is refused and not written past the end of
    // the id. The empty test also catches a colon at either end of the text.
    if (part == kInterfaceIdParts || digits.empty()) return EFI_INVALID_PARAMETER;
    uint32_t value = 0;
    for (const CHAR16 c : digits) {
      if (!IsHexDigitChar(c)) return EFI_INVALID_PARAMETER;
      value = value << 4 | HexDigitValue(c);
      // Tested after each digit, so the value stays below 0x1000 and cannot overflow however long
      // the part is. "100" is refused at its third digit, while "001" passes as 1.
      if (value > kLargestPart) return EFI_INVALID_PARAMETER;
    }
    id.Id[part++] = static_cast<uint8_t>(value);
    // Without a further colon, substr has taken the whole rest, so this was the last part.
    if (colon == Text::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // Too few parts end the loop normally and are caught here; "1:2:3" leaves it with part at 3.
  if (part != kInterfaceIdParts) return EFI_INVALID_PARAMETER;
  return id;
}

// Writes what ParseIp6InterfaceIdText reads back. Bytes lose their leading zeros, so 02 00 5E
// begins "2:0:5e". The longest result is 23 characters, 16 digits and 7 colons, and the terminator
// needs one more.
void FormatIp6InterfaceIdText(const EFI_IP6_CONFIG_INTERFACE_ID& id, std::span<CHAR16, kIp6InterfaceIdTextSize> text) {
  size_t used = 0;
  for (size_t index = 0; index < sizeof(id.Id); ++index) {
    if (index != 0) text[used++] = u':';
    used += FormatWide(text.subspan(used), u"%x", id.Id[index]);
  }
  text[used] = u'\0';
}

// The four sections lie in the same form and differ in their start label. The settings protocol is
// held by reference, so it has to outlive this record.
SettingsFormRecord::SettingsFormRecord(EFI_IP6_CONFIG_PROTOCOL& settings)
    : CardForm(settings_form_texts, kCardTexts),
      BufferFormDriver(OwnTexts(),
                       {.list_guid = Ip6SettingsFormsGuid, .path_guid = kFormPathGuid, .forms_wait_for_reader = true},
                       kStore),
      settings_(settings),
      host_list_({Ip6SettingsFormsGuid, kCurrentForm, kHostLabel, kEndLabel}),
      route_list_({Ip6SettingsFormsGuid, kCurrentForm, kRouteLabel, kEndLabel}),
      gateway_list_({Ip6SettingsFormsGuid, kCurrentForm, kGatewayLabel, kEndLabel}),
      dns_list_({Ip6SettingsFormsGuid, kCurrentForm, kDnsLabel, kEndLabel}) {}

// A destructor has no one to report to, so a failed removal is dropped here. A caller that needs
// to know calls RemoveIp6SettingsForm itself first.
SettingsFormRecord::~SettingsFormRecord() { Ignore(RemoveIp6SettingsForm()); }

Result<void> SettingsFormRecord::CreateIp6SettingsForm(EFI_HANDLE controller, EFI_HANDLE driver_image) {
  // Both handles are stored before Register, because OnRegister takes them from the members.
  controller_ = controller;
  driver_image_ = driver_image;
  return Register(nullptr, TRY(DevicePathOfHandle(controller)));
}

Result<void> SettingsFormRecord::RemoveIp6SettingsForm() {
  // A failed unregister returns at once, and what the user has typed stays for a form that is
  // still there.
  TRY(Unregister());
  DiscardChanges();
  return {};
}

Result<void> SettingsFormRecord::OnRegister() { return Attach(controller_, driver_image_, driver_handle()); }

Result<void> SettingsFormRecord::OnFirstRead() { return NameCard(hii_handle()); }

void SettingsFormRecord::OnUnregister() {
  // The sections hold ids of strings added to this registration's string list. They would mean
  // nothing, or something else, in a later one.
  for (LabelSection* section : {&host_list_, &route_list_, &gateway_list_, &dns_list_}) section->ForgetStrings();
  Detach();
}

void SettingsFormRecord::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(Ip6SettingsFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    common::AppendNetworkDeviceClass(forms);
    // The store comes before the forms because their questions refer to it by its id.
    DeclareStore(forms);
    // This form stands first, so the browser opens the set with it. Its one link carries the
    // callback flag: following it raises kEnterQuestion, and OnQuestion fills the lists before the
    // current settings are displayed.
    forms.AppendForm(kEntryForm, kCurrentSetting, [&] {
      forms.AppendGotoOpcode({kEnterQuestion, kEnterConfiguration, kEnterConfigurationHelp, {}, EFI_IFR_FLAG_CALLBACK},
                             kCurrentForm);
    });
    forms.AppendForm(kCurrentForm, kCurrentSetting, [&] { BuildCurrentForm(forms); });
    forms.AppendForm(kAdvancedForm, kAdvancedConfiguration, [&] { BuildAdvancedForm(forms); });
  });
}

void SettingsFormRecord::BuildCurrentForm(IfrOpcodeStream& forms) {
  const auto field = [&](size_t offset) { return Field(offset); };
  forms.AppendText(kInterfaceName, kInterfaceNameHelp, kInterfaceNameValue);
  forms.AppendText(kInterfaceType, kInterfaceTypeHelp, kInterfaceTypeValue);
  forms.AppendText(kMacAddress, kMacAddressHelp, kMacAddressValue);
  struct ListPlace {
    TextId title;
    TextId help;
    uint16_t label;
  };
  // Each list is a title followed by an empty pair of labels. BuildIp6FormList later puts the rows
  // between them, so both labels must stay, in this order, for the section to be found.
  for (const ListPlace& list :
       {ListPlace{kHostAddresses, kHostAddressesHelp, kHostLabel}, ListPlace{kRouteTable, kRouteTableHelp, kRouteLabel},
        ListPlace{kGatewayAddresses, kGatewayAddressesHelp, kGatewayLabel},
        ListPlace{kDnsAddresses, kDnsAddressesHelp, kDnsLabel}}) {
    forms.AppendText(list.title, list.help);
    forms.AppendGuidLabelOpcode(list.label);
    forms.AppendGuidLabelOpcode(kEndLabel);
  }
  // The browser checks the length of the text and nothing more; OnChanged parses it.
  forms.AppendStringQuestion(
      {kInterfaceIdQuestion, kInterfaceId, kInterfaceIdHelp, field(kInterfaceIdField), EFI_IFR_FLAG_CALLBACK},
      kInterfaceIdTextMinimum, kInterfaceIdTextMaximum);
  // The 4-byte size has to agree with the DadTransmitCount field at this offset. Zero is allowed
  // and means that addresses are used without duplicate detection.
  forms.AppendNumericQuestion({kDadQuestion, kDadTransmits, kDadTransmitsHelp, field(kDadField), EFI_IFR_FLAG_CALLBACK},
                              EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_DEC, {0, kMostDadTransmits, 1});
  forms.AppendOneOfOpcode({kPolicyQuestion, kPolicy, kPolicyHelp, field(kPolicyField), EFI_IFR_FLAG_CALLBACK},
                          EFI_IFR_NUMERIC_SIZE_4, [&] {
                            forms.AppendOneOfOptionOpcode(kPolicyAutomatic, kFormPolicyAutomatic, true);
                            forms.AppendOneOfOptionOpcode(kPolicyManual, kFormPolicyManual);
                          });
  // The link to the advanced form is hidden under the automatic policy, where CommitChanges would
  // not apply the lists typed there. The condition follows the value being edited, so choosing
  // manual reveals the link before anything is saved.
  forms.AppendSuppressIf(FormCondition::Equals(kPolicyQuestion, kFormPolicyAutomatic), [&] {
    forms.AppendGotoOpcode(
        {kAdvancedQuestion, kAdvancedConfiguration, kAdvancedConfigurationHelp, {}, EFI_IFR_FLAG_CALLBACK},
        kAdvancedForm);
  });
  forms.AppendActionOpcode({kSaveQuestion, kSaveAndExit, kSaveAndExitHelp, {}, EFI_IFR_FLAG_CALLBACK});
}

void SettingsFormRecord::BuildAdvancedForm(IfrOpcodeStream& forms) {
  const auto field = [&](size_t offset) { return Field(offset); };
  for (const Question& question : {Question{kHostsQuestion, kNewAddresses, kNewAddressesHelp, field(kHostsField)},
                                   Question{kGatewaysQuestion, kNewGateways, kNewGatewaysHelp, field(kGatewaysField)},
                                   Question{kDnsQuestion, kNewDnsServers, kNewDnsServersHelp, field(kDnsField)}}) {
    // The elements of a braced list are const, so the callback flag goes into a copy. Without that
    // flag the browser would not report the edit, and TakeList would not run.
    Question with_callback = question;
    with_callback.flags = EFI_IFR_FLAG_CALLBACK;
    forms.AppendStringQuestion(with_callback, kListTextMinimum, kListTextMaximum);
  }
  forms.AppendActionOpcode({kCommitQuestion, kCommitAndExit, kCommitAndExit, {}, EFI_IFR_FLAG_CALLBACK});
  forms.AppendActionOpcode({kDiscardQuestion, kDiscardAndExit, kDiscardAndExit, {}, EFI_IFR_FLAG_CALLBACK});
}

Result<void> SettingsFormRecord::SetData(EFI_IP6_CONFIG_DATA_TYPE type, Bytes data) {
  // Empty data goes out as a null pointer with size 0, whatever pointer the empty view holds.
  return settings_.SetData(&settings_, type, data.size(), data.empty() ? nullptr : data.data());
}

Result<Buffer> SettingsFormRecord::GetIp6SettingWithBuffer(EFI_IP6_CONFIG_DATA_TYPE type) {
  // The call takes its buffer as parameters so that the helper can size it from the length GetData
  // reports; the lists have no fixed length.
  return QueryIntoBuffer([&](size_t* size, void* data) { return settings_.GetData(&settings_, type, size, data); });
}

// The name, the type and the MAC address, each byte in two digits.
Result<void> SettingsFormRecord::ShowIp6InterfaceInfo(const EFI_IP6_CONFIG_INTERFACE_INFO& info) {
  // The form refers to these three value strings by id. Storing new text under the same ids
  // changes what it shows without rebuilding any opcodes.
  const EFI_HII_HANDLE list = hii_handle();
  TRY(StoreHiiString(list, kInterfaceNameValue.id, TRY(String::From(BoundedText(info.Name)))));
  // Types 1 and 2 have names of their own; another type is shown as its number, so 6 reads "6".
  Result<String> type = info.IfType == kEthernetType               ? Own(kEthernet).Fetch()
                        : info.IfType == kExperimentalEthernetType ? Own(kExperimentalEthernet).Fetch()
                                                                   : FormatText(u"%d", info.IfType);
  TRY(StoreHiiString(list, kInterfaceTypeValue.id, TRY(std::move(type))));
  TextBuilder mac;
  // The size reported by the card is cut to the array that holds the address, so a larger one
  // cannot lead the loop past its end.
  const size_t size = std::min<size_t>(info.HwAddressSize, sizeof(info.HwAddress.Addr));
  for (size_t index = 0; index < size; ++index) {
    // Six bytes come out in the manner of 52-54-00-12-34-56, with no dash in front of the first.
    if (index != 0) mac.Append(u'-');
    mac.AppendFormat(u"%02x", info.HwAddress.Addr[index]);
  }
  TRY(StoreHiiString(list, kMacAddressValue.id, TRY(mac.Finish())));
  return {};
}

// What the card holds comes from the network, so a list shows only as many entries as fit the field that the form
// has always given it.
Result<void> SettingsFormRecord::BuildIp6FormList(LabelSection& section, std::span<const String> texts) {
  return section.Rebuild(hii_handle(), [&] {
    size_t used = 0;
    for (const String& text : texts) {
      // Lengths are counted as if the entries stood in one text with a single character between
      // them: entries of 14 and 20 characters use 14, then 14 + 1 + 20 = 35.
      const size_t separator = used == 0 ? 0 : 1;
      // The first entry that does not fit ends the list, even if a shorter one behind it would.
      // What is shown is thus an unbroken run from the start.
      if (used + separator + text.View().size() > kListTextMaximum) break;
      used += separator + text.View().size();
      section.AppendText(kBlank, kBlank, section.AddString(text.View()));
    }
  });
}

// Rebuilds the four lists one after the other from what the card holds now. A failure returns at
// once, so lists already rebuilt show new entries while the rest keep their old ones.
Result<void> SettingsFormRecord::RefreshIp6CurrentSetting() {
  const auto info = TRY(Ip6InterfaceInfo::Read(settings_));

  Vector<String> hosts;
  for (const EFI_IP6_ADDRESS_INFO& address : info.Addresses()) {
    TRY(hosts.Append(TRY(PrefixText(address.Address, address.PrefixLength))));
  }
  TRY(BuildIp6FormList(host_list_, hosts));

  Vector<String> routes;
  for (const EFI_IP6_ROUTE_TABLE& route : info.Routes()) {
    TRY(routes.Append(TRY(TextBuilder()
                              .AppendResult(PrefixText(route.Destination, route.PrefixLength))
                              .Append(u" >>  ")
                              .AppendResult(FormatIp6FormAddress(route.Gateway))
                              .Finish())));
  }
  TRY(BuildIp6FormList(route_list_, routes));

  // Neither list is there until something fills it.
  for (const auto& [type, section] :
       {std::pair{Ip6ConfigDataTypeDnsServer, &dns_list_}, std::pair{Ip6ConfigDataTypeGateway, &gateway_list_}}) {
    const auto data = GetIp6SettingWithBuffer(type);
    // EFI_NOT_FOUND means that nothing was set. The section is then still rebuilt, with no rows,
    // so entries from an earlier visit disappear.
    if (!data && data.error() != EFI_NOT_FOUND) return data.error();
    TRY(BuildIp6FormList(*section, TRY(AddressTexts(data ? data->View() : Bytes()))));
  }
  return {};
}

Result<IP6_CONFIG_IFR_NVDATA> SettingsFormRecord::LoadSettings() {
  // Starting from zero leaves the three address fields empty: what the card holds is shown in the
  // lists and not offered for editing.
  IP6_CONFIG_IFR_NVDATA data{};
  const auto info = TRY(Ip6InterfaceInfo::Read(settings_));
  TRY(ShowIp6InterfaceInfo(*info));

  // A card that was never given an id shows none, and keeps its own until one is entered.
  EFI_IP6_CONFIG_INTERFACE_ID id{};
  size_t size = sizeof(id);
  if (const EFI_STATUS status = settings_.GetData(&settings_, Ip6ConfigDataTypeAltInterfaceId, &size, &id);
      status == EFI_SUCCESS) {
    // Remembering the card's own id means that a save without an edit sends the same id back. When
    // the card reports none, nothing is put here, and SaveChanges skips an empty pending id.
    pending_id_ = id;
    FormatIp6InterfaceIdText(id, data.InterfaceId);
  } else if (status != EFI_NOT_FOUND) {
    return status;
  }

  EFI_IP6_CONFIG_POLICY policy = Ip6ConfigPolicyManual;
  // Set again because the previous call may have changed it: GetData takes the room from this
  // variable and returns the length in it.
  size = sizeof(policy);
  TRY(settings_.GetData(&settings_, Ip6ConfigDataTypePolicy, &size, &policy));
  // The form has two choices, and a policy outside them could not be shown truthfully.
  if (policy != Ip6ConfigPolicyManual && policy != Ip6ConfigPolicyAutomatic) return EFI_UNSUPPORTED;
  // The form numbers the policies in its own way, so the value is translated here and back again
  // in SaveChanges.
  data.Policy = policy == Ip6ConfigPolicyManual ? kFormPolicyManual : kFormPolicyAutomatic;

  size = sizeof(data.DadTransmitCount);
  TRY(settings_.GetData(&settings_, Ip6ConfigDataTypeDupAddrDetectTransmits, &size, &data.DadTransmitCount));
  return data;
}

// Opening and closing a form need no work and succeed. Of the other actions, changing and changed
// are handled, and the rest are answered with EFI_UNSUPPORTED.
Result<void> SettingsFormRecord::OnQuestion(QuestionEvent event) {
  if (event.action == EFI_BROWSER_ACTION_FORM_OPEN || event.action == EFI_BROWSER_ACTION_FORM_CLOSE) return {};
  if (event.action != EFI_BROWSER_ACTION_CHANGING && event.action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  // These are the browser's values as edited so far, which may differ from both the card and the
  // last submit.
  const auto data = ReadEditedSettings();
  if (!data) return EFI_NOT_FOUND;
  if (event.action == EFI_BROWSER_ACTION_CHANGING) {
    // Handled while the link is still being followed, so the lists are up to date when the next
    // form appears.
    if (event.question == kEnterQuestion) return RefreshIp6CurrentSetting();
    return {};
  }
  TRY(OnChanged(event, *data));
  // Reached only when the change was accepted; a refused answer returns above and nothing is
  // written back.
  return WriteEditedSettings(*data);
}

Result<void> SettingsFormRecord::OnChanged(QuestionEvent& event, const IP6_CONFIG_IFR_NVDATA& data) {
  switch (event.question) {
    case kInterfaceIdQuestion: {
      const auto id = ParseIp6InterfaceIdText(BoundedText(data.InterfaceId));
      if (!id) {
        ShowRefusal(kInvalidInterfaceId);
        return EFI_INVALID_PARAMETER;
      }
      // Kept until SaveChanges. A text that is refused returns before this, so the id from before
      // stays pending.
      pending_id_ = *id;
      return {};
    }
    case kHostsQuestion: return TakeList(BoundedText(data.ManualAddress), pending_hosts_, kInvalidHosts);
    case kGatewaysQuestion: return TakeList(BoundedText(data.GatewayAddress), pending_gateways_, kInvalidGateways);
    case kDnsQuestion: return TakeList(BoundedText(data.DnsAddress), pending_dns_servers_, kInvalidDnsServers);
    case kSaveQuestion:
      // The request to the browser is set after the settings were applied. If that fails, the user
      // stays in the form with the values still there; the commit below follows the same order.
      TRY(SaveChanges(data));
      event.request = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
      return {};
    case kCommitQuestion:
      TRY(CommitChanges(data));
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
      return {};
    case kDiscardQuestion:
      DiscardChanges();
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
      return {};
    // The policy and the transmit count land here. They need no check of their own, as they are
    // read from the edited data when the user saves or commits.
    default: return {};
  }
}

// A text that does not parse leaves the list empty.
Result<void> SettingsFormRecord::TakeList(Text text, Vector<Ip6FormAddress>& list, TextId refusal) {
  // Cleared before parsing, so that a refused text cannot leave an earlier list to be committed in
  // its place.
  list.Clear();
  auto parsed = ParseIp6AddressListText(text);
  if (!parsed) {
    // The message blames the text, so it is kept back when memory ran out and the text may have
    // been good.
    if (parsed.error() != EFI_OUT_OF_RESOURCES) ShowRefusal(refusal);
    return parsed.error();
  }
  list = std::move(*parsed);
  return {};
}

// The settings go out one by one, and a failure stops the rest without taking back those already
// applied. A form value other than manual is sent as automatic.
Result<void> SettingsFormRecord::SaveChanges(const IP6_CONFIG_IFR_NVDATA& data) {
  const EFI_IP6_CONFIG_POLICY policy =
      data.Policy == kFormPolicyManual ? Ip6ConfigPolicyManual : Ip6ConfigPolicyAutomatic;
  TRY(SetData(Ip6ConfigDataTypePolicy, BytesOf(policy)));
  TRY(SetData(Ip6ConfigDataTypeDupAddrDetectTransmits, BytesOf(data.DadTransmitCount)));
  if (pending_id_) TRY(SetData(Ip6ConfigDataTypeAltInterfaceId, BytesOf(*pending_id_)));
  return {};
}

// The manual settings apply only under the manual policy; the lists are kept for the next commit.
Result<void> SettingsFormRecord::CommitChanges(const IP6_CONFIG_IFR_NVDATA& data) {
  // Under another policy nothing is sent, and the lists on the form are just refreshed.
  if (data.Policy == kFormPolicyManual) {
    // Sent even though SaveChanges does the same: the user can choose manual and commit here
    // without having saved, and the protocol refuses manual addresses under the automatic policy.
    TRY(SetData(Ip6ConfigDataTypePolicy, BytesOf(Ip6ConfigPolicyManual)));
    // An empty list means that nothing was typed, so the card keeps what it has; committing an
    // empty field does not clear a setting.
    if (!pending_hosts_.empty()) {
      const auto manual = TRY(CollectIp6FormList<EFI_IP6_CONFIG_MANUAL_ADDRESS>(pending_hosts_));
      // Setting addresses finishes later, once duplicate detection has run. The wait is bounded,
      // and if it fails the gateways and DNS servers are not sent.
      TRY(common::SetAndWaitForChange(settings_, Ip6ConfigDataTypeManualAddress, BytesOf(manual.View()),
                                      kManualAddressWait));
    }
    if (!pending_gateways_.empty()) {
      const auto gateways = TRY(CollectIp6FormList<EFI_IPv6_ADDRESS>(pending_gateways_));
      TRY(SetData(Ip6ConfigDataTypeGateway, BytesOf(gateways.View())));
    }
    if (!pending_dns_servers_.empty()) {
      const auto servers = TRY(CollectIp6FormList<EFI_IPv6_ADDRESS>(pending_dns_servers_));
      TRY(SetData(Ip6ConfigDataTypeDnsServer, BytesOf(servers.View())));
    }
  }
  // Read back from the card, so the lists show what it took and not what was typed.
  return RefreshIp6CurrentSetting();
}

// Serves both the discard action and the removal of the form. It touches typed lists alone;
// settings already applied to the card stay.
void SettingsFormRecord::DiscardChanges() {
  pending_hosts_.Clear();
  pending_gateways_.Clear();
  pending_dns_servers_.Clear();
}

}  // namespace lumvo::network::ipv6
