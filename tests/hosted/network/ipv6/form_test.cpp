// The IPv6 settings form of a card, against settings played by the test: where it is registered and listed, what it
// shows of the card, what it refuses with which pop-up, and the calls with which its actions apply a choice.
#include <format>

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "base/net/address.h"
#include "network/ipv6/settings_form.h"
#include "setup/pages/common/menu_form_sets.h"
#include "setup/pages/device_manager/device_manager.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "tests/support/hosted/fake_card.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace network::ipv6;

// Missing trailing groups stay zero, so Ip6({0xFE80}) is FE80:: and the full form of FE80::1 needs
// all eight groups. The index is not checked, so a caller passes at most eight.
EFI_IPv6_ADDRESS Ip6(std::initializer_list<uint16_t> groups) {
  EFI_IPv6_ADDRESS address{};
  size_t index = 0;
  for (const uint16_t group : groups) {
    // Addresses are held in network order, high byte first: group 0x2001 becomes the bytes 20 01.
    address.Addr[index++] = static_cast<uint8_t>(group >> 8);
    address.Addr[index++] = static_cast<uint8_t>(group);
  }
  return address;
}

// Gives the same compressed, upper-case text that the expected call notes use. The view points
// into the local buffer, so it has to become a std::string before the function returns.
std::string Text6(const EFI_IPv6_ADDRESS& address) {
  CHAR16 text[kIpv6TextSize];
  return Utf8(std::u16string_view(Must(FormatIpv6Text(address, text))));
}

// The card's settings protocol, which notes each SetData as "policy 0", "dad 2", "id FF:DD:...", "manual
// 2001:DB8::6/64", "gateway 2001:DB8::1", "dns 2001:DB8::53".
class FakeSettings {
 public:
  // The protocol functions find the object through this pointer, so a FakeSettings has to stay
  // where it was built; a copy would still lead to the first one.
  FakeSettings() { installed_.owner = this; }

  EFI_IP6_CONFIG_PROTOCOL& Protocol() { return installed_.protocol; }

  EFI_IP6_CONFIG_POLICY policy = Ip6ConfigPolicyManual;
  uint32_t dad_transmits = 1;
  // While this is empty, GetData answers EFI_NOT_FOUND, as it does for an empty gateway or DNS
  // list.
  std::optional<EFI_IP6_CONFIG_INTERFACE_ID> interface_id;
  std::vector<EFI_IP6_ADDRESS_INFO> addresses = {{Ip6({0xFE80, 0, 0, 0, 0x5054, 0xFF, 0xFE12, 0x3456}), 64}};
  // The gateway comes first and is left zero, which makes this an on-link route: the form shows it
  // as "FE80::/64 >>  ::".
  std::vector<EFI_IP6_ROUTE_TABLE> routes = {{{}, Ip6({0xFE80}), 64}};
  std::vector<EFI_IPv6_ADDRESS> gateways;
  std::vector<EFI_IPv6_ADDRESS> dns_servers;
  // Notes stand in the order of the SetData calls, so a test can compare both the content and the
  // sequence. Reads leave no note.
  std::vector<std::string> calls;
  // A manual address settles after this long, as after duplicate detection; nothing: never.
  std::optional<uint64_t> manual_settles_after = 0;

 private:
  // The protocol has to remain the first member: Of casts the pointer that the caller holds
  // straight to Installed to reach the owner beside it.
  struct Installed {
    EFI_IP6_CONFIG_PROTOCOL protocol{
        .SetData = SetData, .GetData = GetData, .RegisterDataNotify = Register, .UnregisterDataNotify = Unregister};
    FakeSettings* owner = nullptr;
  };

  static FakeSettings& Of(EFI_IP6_CONFIG_PROTOCOL* self) { return *reinterpret_cast<Installed*>(self)->owner; }

  // Cuts the data into 16-byte addresses: 32 bytes give two, no bytes give an empty list, and a
  // rest shorter than an address is dropped.
  static std::vector<EFI_IPv6_ADDRESS> Addresses(Bytes data) {
    std::vector<EFI_IPv6_ADDRESS> list;
    for (size_t offset = 0; offset + 16 <= data.size(); offset += 16)
      list.push_back(Load<EFI_IPv6_ADDRESS>(data, offset));
    return list;
  }

  // The name is a copy that grows by one address at a time; an empty list leaves the bare name,
  // such as "dns".
  static std::string List(std::string name, const std::vector<EFI_IPv6_ADDRESS>& list) {
    for (const EFI_IPv6_ADDRESS& address : list) name += " " + Text6(address);
    return name;
  }

  // Stores what it is given where GetData will find it again, then notes the call. Manual
  // addresses are the exception: they are noted but not stored, and their outcome comes later
  // through an event.
  static EFI_STATUS SetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size,
                            const void* data) {
    FakeSettings& settings = Of(self);
    const Bytes bytes = data == nullptr ? Bytes() : Bytes(static_cast<const uint8_t*>(data), size);
    switch (type) {
      case Ip6ConfigDataTypePolicy:
        settings.policy = Load<EFI_IP6_CONFIG_POLICY>(bytes);
        settings.calls.push_back(std::format("policy {}", std::to_underlying(settings.policy)));
        return EFI_SUCCESS;
      case Ip6ConfigDataTypeDupAddrDetectTransmits:
        settings.dad_transmits = Load<uint32_t>(bytes);
        settings.calls.push_back(std::format("dad {}", settings.dad_transmits));
        return EFI_SUCCESS;
      case Ip6ConfigDataTypeAltInterfaceId: {
        settings.interface_id = Load<EFI_IP6_CONFIG_INTERFACE_ID>(bytes);
        std::string text = "id";
        // Bytes are noted with two digits and spaces between them, so an id ending in 1:2:3 reads
        // "01 02 03" here, unlike the text in the form.
        for (const uint8_t byte : settings.interface_id->Id) text += std::format(" {:02X}", byte);
        settings.calls.push_back(text);
        return EFI_SUCCESS;
      }
      case Ip6ConfigDataTypeManualAddress: {
        std::string text = "manual";
        // An entry is 18 bytes: the 16 of the address, the anycast flag and the prefix length. Two
        // addresses thus arrive as 36 bytes and end up in one note.
        for (size_t offset = 0; offset + 18 <= size; offset += 18) {
          const auto manual = Load<EFI_IP6_CONFIG_MANUAL_ADDRESS>(bytes, offset);
          text += std::format(" {}/{}", Text6(manual.Address), manual.PrefixLength);
        }
        settings.calls.push_back(text);
        // Without a delay no timer is made, so the registered events stay unsignalled and the
        // caller keeps waiting until it gives up by itself.
        if (!settings.manual_settles_after) return EFI_NOT_READY;
        // A one-shot timer stands in for duplicate detection. It is kept in settle_ because it has
        // to outlive this call, and on expiry it signals whatever events are registered at that
        // moment, not those present now.
        settings.settle_ = Must(Event::CreateTimer(TimerRelative, *settings.manual_settles_after, TPL_CALLBACK,
                                                   {[](EFI_EVENT, void* context) {
                                                      for (const EFI_EVENT event :
                                                           static_cast<FakeSettings*>(context)->manual_events_) {
                                                        Ignore(BootServices().SignalEvent(event));
                                                      }
                                                    },
                                                    &settings}));
        // EFI_NOT_READY means the address was taken and is still being checked; the caller learns
        // of the end through the event it gave to RegisterDataNotify.
        return EFI_NOT_READY;
      }
      case Ip6ConfigDataTypeGateway:
        settings.gateways = Addresses(bytes);
        settings.calls.push_back(List("gateway", settings.gateways));
        return EFI_SUCCESS;
      case Ip6ConfigDataTypeDnsServer:
        settings.dns_servers = Addresses(bytes);
        settings.calls.push_back(List("dns", settings.dns_servers));
        return EFI_SUCCESS;
      default: return EFI_WRITE_PROTECTED;
    }
  }

  static EFI_STATUS Copy(Bytes data, size_t* size, void* buffer) { return CopyToCaller(data, *size, buffer).Status(); }

  // Answers from the public fields at the time of the call, so a test can change a field between
  // two reads and see the new value in the second.
  static EFI_STATUS GetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data) {
    FakeSettings& settings = Of(self);
    switch (type) {
      case Ip6ConfigDataTypeInterfaceInfo: {
        // This hardware address differs from the card's 52:54:00:12:34:56, which lets a test tell
        // whether the form shows the one from the settings or the one from the card.
        EFI_IP6_CONFIG_INTERFACE_INFO info{.Name = u"eth0",
                                           .IfType = 1,
                                           .HwAddressSize = 6,
                                           .HwAddress = {{0x52, 0x54, 0x00, 0x0A, 0x0B, 0x0C}},
                                           .AddressInfoCount = static_cast<uint32_t>(settings.addresses.size()),
                                           .RouteCount = static_cast<uint32_t>(settings.routes.size())};
        const size_t addresses = settings.addresses.size() * sizeof(EFI_IP6_ADDRESS_INFO);
        // The answer is one block: the info structure, then the addresses, then the routes.
        const size_t whole = sizeof(info) + addresses + settings.routes.size() * sizeof(EFI_IP6_ROUTE_TABLE);
        // The needed size goes back to the caller in either case, while the size it offered is
        // what gets compared. A first call with size 0 therefore learns how much to allocate, and
        // its buffer is not touched.
        if (std::exchange(*size, whole) < whole) return EFI_BUFFER_TOO_SMALL;
        auto* bytes = static_cast<uint8_t*>(data);
        // Both pointers lead into the caller's own buffer, so the lists live as long as that
        // buffer. They have to be set before the structure is copied, or the caller would receive
        // null lists.
        info.AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO*>(bytes + sizeof(info));
        info.RouteTable = reinterpret_cast<EFI_IP6_ROUTE_TABLE*>(bytes + sizeof(info) + addresses);
        std::memcpy(bytes, &info, sizeof(info));
        std::memcpy(info.AddressInfo, settings.addresses.data(), addresses);
        std::memcpy(info.RouteTable, settings.routes.data(), settings.routes.size() * sizeof(EFI_IP6_ROUTE_TABLE));
        return EFI_SUCCESS;
      }
      case Ip6ConfigDataTypeAltInterfaceId:
        if (!settings.interface_id) return EFI_NOT_FOUND;
        return Copy(BytesOf(*settings.interface_id), size, data);
      case Ip6ConfigDataTypePolicy: return Copy(BytesOf(settings.policy), size, data);
      case Ip6ConfigDataTypeDupAddrDetectTransmits: return Copy(BytesOf(settings.dad_transmits), size, data);
      case Ip6ConfigDataTypeGateway:
        if (settings.gateways.empty()) return EFI_NOT_FOUND;
        // The vector holds its 16-byte addresses back to back, so the whole list can be handed
        // over as one run of bytes.
        return Copy(Bytes(settings.gateways.data()->Addr, settings.gateways.size() * 16), size, data);
      case Ip6ConfigDataTypeDnsServer:
        if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
        return Copy(Bytes(settings.dns_servers.data()->Addr, settings.dns_servers.size() * 16), size, data);
      default: return EFI_NOT_FOUND;
    }
  }

  // Registrations for other data types succeed but are not kept, so nothing will signal their
  // events.
  static EFI_STATUS Register(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event) {
    if (type == Ip6ConfigDataTypeManualAddress) Of(self).manual_events_.push_back(event);
    return EFI_SUCCESS;
  }

  // Removing an event that was not registered also succeeds.
  static EFI_STATUS Unregister(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT event) {
    std::erase(Of(self).manual_events_, event);
    return EFI_SUCCESS;
  }

  Installed installed_;
  std::vector<EFI_EVENT> manual_events_;
  // Declared last and so destroyed first, while the event list that its callback walks still
  // exists.
  Event settle_;
};

// Reads the form's values by the route a browser takes: a configuration request for the driver
// handle's path, whose answer is written over a zeroed block. Fields that the answer leaves out
// stay zero. It needs no open form.
IP6_CONFIG_IFR_NVDATA Extract(const SettingsFormRecord& form) {
  IP6_CONFIG_IFR_NVDATA data{};
  const String request =
      Must(BuildConfigHeader(Ip6SettingsFormsGuid, u"IP6_CONFIG_IFR_NVDATA", ConfigPathOf(form.driver_handle())));
  const String results = Must(ExtractConfiguration(request.View()));
  Text rest = results.View();
  Text elements = Must(ConfigHdr::Parse(TakeConfigSection(rest))).elements;
  EXPECT_OK(ApplyToBlock(elements, MutableBytesOf(data)));
  return data;
}

// The member order matters: the machine is built first and destroyed last because the others live
// on it, and the settings come before the form record, which is given their protocol.
class Ip6SettingsForm : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(form_.CreateIp6SettingsForm(card_.Handle(), ImageHandle())); }

  // Opens the form and enters its configuration menu.
  void Open() {
    machine_.Launch([this] { Ignore(form_.SendForm(Ip6SettingsFormsGuid)); });
    // A failed ASSERT here returns from Open alone; the calling test carries on, so the screen is
    // printed to explain the failures that follow.
    ASSERT_TRUE(user_.Sees("Enter Configuration Menu")) << user_.Screen();
    user_.Choose("Enter Configuration Menu");
    ASSERT_TRUE(user_.Sees("Interface Name")) << user_.Screen();
  }

  // Back out of every form, discarding what was typed.
  void Leave() {
    // The limit of six keeps a form that will not close from looping forever. If an action has
    // already ended the form, no key is pressed.
    for (int level = 0; level < 6 && machine_.IsRunning(); ++level) {
      user_.Press(user_.Sees("'N' to discard") ? "n" : kEscape);
    }
    machine_.Finish();
  }

  Machine machine_{{.volume = {"FormPresenter"}}};
  FormUser user_{machine_};
  FakeCard card_;
  FakeSettings settings_;
  SettingsFormRecord form_{settings_.Protocol()};
};

TEST_F(Ip6SettingsForm, IsListedUnderTheCardAndShowsWhatItHolds) {
  const EFI_HII_HANDLE list = form_.hii_handle();
  // The form is the one package list with forms so far; the device manager registers its own
  // further down.
  ASSERT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 1u);  // As the device manager finds it.
  const auto form_sets = setup::pages::FormSetsOfClass(list, EFI_HII_PLATFORM_SETUP_FORMSET_GUID);
  ASSERT_EQ(form_sets.size(), 1u);
  EXPECT_EQ(Utf8(Must(FetchHiiString(list, form_sets[0].title))), "IPv6 Network Configuration");
  EXPECT_EQ(Utf8(Must(FetchHiiString(list, form_sets[0].help))),
            "Configure IPv6 network parameters. (MAC:525400123456)");
  // The form keeps the card's network service binding open under its own driver handle for as long
  // as it is installed. The end of the test checks that removal lets go of it.
  const auto openers = Must(OpenersOf(card_.Handle(), EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid));
  ASSERT_EQ(openers.size(), 1u);
  EXPECT_EQ(openers[0].ControllerHandle, form_.driver_handle());

  setup::pages::device_manager::DeviceManager manager;
  ASSERT_OK(manager.Register());
  ASSERT_OK(manager.BuildDeviceManagerPage(setup::pages::device_manager::kDeviceListForm));
  // Set after the form and the list page were built, so seeing this gateway proves that the form
  // reads the settings when it is opened.
  settings_.gateways = {Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1})};
  machine_.Launch([&] { Ignore(manager.SendForm(setup::pages::device_manager::DeviceManagerFormsGuid)); });
  user_.Choose("Network Device List");
  user_.Choose("MAC:52:54:00:12:34:56");
  user_.Choose("IPv6 Network Configuration");
  user_.Choose("Enter Configuration Menu");
  EXPECT_TRUE(user_.Sees("52-54-00-0A-0B-0C")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Ethernet")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("FE80::5054:FF:FE12:3456/64")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("FE80::/64 >>  ::")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("2001:DB8::1")) << user_.Screen();
  // The manual policy offers its advanced settings.
  EXPECT_TRUE(user_.Sees("Advanced Configuration")) << user_.Screen();

  // Leave has not been called, so the form is removed while it is still open.
  ASSERT_OK(form_.RemoveIp6SettingsForm());
  EXPECT_TRUE(Must(OpenersOf(card_.Handle(), EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid)).empty());
}

// The lists are fed by the network; each shows only what fits its field.
TEST_F(Ip6SettingsForm, ListsWhatFitsTheField) {
  settings_.addresses.clear();
  for (uint16_t index = 1; index <= 16; ++index) {
    settings_.addresses.push_back({Ip6({0x2001, 0xDB8, 0x1111, 0x2222, 0, 0, 0, index}), 64});
  }
  // Each is 24 characters with its prefix, and ten fit 254 with their spaces.
  Open();
  // A is the tenth address and B the eleventh. Ten take 10 * 25 = 250 characters with their
  // spaces; an eleventh would make 275, and it is left out whole, not cut.
  EXPECT_TRUE(user_.Sees("2001:DB8:1111:2222::A/64")) << user_.Screen();
  EXPECT_FALSE(user_.Sees("2001:DB8:1111:2222::B/64")) << user_.Screen();
  Leave();
}

TEST_F(Ip6SettingsForm, ExtractsThePolicyTheOtherWayRound) {
  settings_.policy = Ip6ConfigPolicyAutomatic;
  settings_.dad_transmits = 3;
  IP6_CONFIG_IFR_NVDATA data = Extract(form_);
  // The protocol counts manual as 0 and automatic as 1, the form the reverse, so a value passed
  // through without conversion would fail here and in the manual case below.
  EXPECT_EQ(data.Policy, kFormPolicyAutomatic);
  EXPECT_EQ(data.DadTransmitCount, 3u);
  // No id shows as none.
  EXPECT_EQ(BoundedText(data.InterfaceId).size(), 0u);
  settings_.policy = Ip6ConfigPolicyManual;
  settings_.interface_id = EFI_IP6_CONFIG_INTERFACE_ID{{0xFF, 0xDD, 0x88, 0x66, 0xCC, 1, 2, 3}};
  data = Extract(form_);
  EXPECT_EQ(data.Policy, kFormPolicyManual);
  // The form writes each byte without a leading zero, so 01 shows as 1.
  EXPECT_EQ(Utf8(BoundedText(data.InterfaceId)), "FF:DD:88:66:CC:1:2:3");
  // A submit applies nothing.
  const String request =
      Must(BuildConfigHeader(Ip6SettingsFormsGuid, u"IP6_CONFIG_IFR_NVDATA", ConfigPathOf(form_.driver_handle())));
  // Routes the form's own extracted values back unchanged: it has to be accepted, yet reach no
  // SetData.
  EXPECT_OK(RouteConfiguration(Must(ExtractConfiguration(request.View())).View()));
  EXPECT_TRUE(settings_.calls.empty());
}

// In turn: seven parts instead of eight, a part above FF, a multicast address, a prefix above 128,
// a stray word after a good address, and the loopback address. None may reach the settings.
TEST_F(Ip6SettingsForm, RefusesWhatIsNoAddressOrId) {
  const struct {
    const char* option;
    const char* typed;
    const char* popup;
  } cases[] = {
      {"Interface ID", "ff:dd:88:66:cc:1:2", "Invalid Interface ID!"},
      {"Interface ID", "ff:dd:88:66:cc:1:2:100", "Invalid Interface ID!"},
      {"New IPv6 address", "ff02::1", "Invalid Host Addresses!"},
      {"New IPv6 address", "2002::1/129", "Invalid Host Addresses!"},
      {"New Gateway addresses", "2002::3 gw", "Invalid Gateway Addresses!"},
      {"New DNS addresses", "::1", "Invalid DNS Addresses!"},
  };
  for (const auto& [option, typed, popup] : cases) {
    Open();
    // The address lists sit in the advanced menu, while the interface ID is on the configuration
    // menu itself.
    if (std::string_view(option).starts_with("New")) user_.Choose("Advanced Configuration");
    user_.Enter(option, typed);
    EXPECT_TRUE(user_.Sees(popup)) << option << "\n" << user_.Screen();
    // Closes the pop-up first, so that the keys pressed by Leave go to the forms behind it.
    user_.Press(kEnter);
    Leave();
  }
  EXPECT_TRUE(settings_.calls.empty());
}

TEST_F(Ip6SettingsForm, CommitsTheManualSettingsAndSavesThePolicy) {
  // The commit first gets EFI_NOT_READY and has to wait for the event one second later before it
  // can go on.
  settings_.manual_settles_after = Seconds(1);
  Open();
  user_.Enter("Interface ID", "ff:dd:88:66:cc:1:2:3");
  user_.Choose("Advanced Configuration");
  user_.Enter("New IPv6 address", "2001:db8::6/64 2001:db8::7");
  user_.Enter("New Gateway addresses", "2001:db8::1");
  user_.Enter("New DNS addresses", "2001:db8::53");
  user_.Choose("Commit Changes and Exit");
  Leave();
  // The policy goes first and the gateway and DNS servers follow the addresses. An address typed
  // without a prefix is passed with length 0. The typed interface ID is not among the calls:
  // committing the advanced settings does not write it.
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 0", "manual 2001:DB8::6/64 2001:DB8::7/0",
                                                       "gateway 2001:DB8::1", "dns 2001:DB8::53"}));

  settings_.calls.clear();
  Open();
  user_.Pick("Policy", "automatic");
  EXPECT_FALSE(user_.Sees("Advanced Configuration")) << user_.Screen();
  user_.Choose("Save Changes and Exit");
  Leave();
  // The ID is not typed again in this second opening: the form still held it from the first.
  // Saving writes the policy, the unchanged transmit count and that ID, but no addresses.
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 1", "dad 1", "id FF DD 88 66 CC 01 02 03"}));
}

TEST(Ip6FormTexts, ParsesAddressListsAndInterfaceIds) {
  // Spaces before, between and after the addresses are skipped, even when doubled.
  const auto two = Must(ParseIp6AddressListText(u" 2002::1/64  2002::2/64 "));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].prefix_length, 64);
  EXPECT_EQ(Text6(two[1].address), "2002::2");
  // Length 0 stands for "no prefix given", and an empty text is a valid, empty list, not an error.
  EXPECT_EQ(Must(ParseIp6AddressListText(u"2002::1")).front().prefix_length, 0);
  EXPECT_TRUE(Must(ParseIp6AddressListText(u"")).empty());
  for (const std::u16string_view bad :
       {u"2002::1/129", u"ff02::1", u"::", u"2002::1 x", u"2002:::1", u"1:2:3:4:5:6:7:8:9"}) {
    EXPECT_STATUS(ParseIp6AddressListText(bad), EFI_INVALID_PARAMETER) << Utf8(bad);
  }

  const auto id = Must(ParseIp6InterfaceIdText(u"ff:dd:88:66:cc:1:2:3"));
  EXPECT_EQ(ToVector(BytesOf(id)), (std::vector<uint8_t>{0xFF, 0xDD, 0x88, 0x66, 0xCC, 1, 2, 3}));
  // An ID needs exactly eight hexadecimal parts of at most FF, and unlike an address it cannot be
  // shortened with "::".
  for (const std::u16string_view bad : {u"ff:dd:88:66:cc:1:2", u"ff:dd:88:66:cc:1:2:100", u"ff:dd:88:66:cc:1:2:3:4",
                                        u"ff:dd::66:cc:1:2:3", u"g:1:2:3:4:5:6:7"}) {
    EXPECT_STATUS(ParseIp6InterfaceIdText(bad), EFI_INVALID_PARAMETER) << Utf8(bad);
  }
}

}  // namespace
}  // namespace lumvo::tests
