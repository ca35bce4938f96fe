// The IPv4 settings form of a card, against settings played by the test: where it is registered and listed, what it
// shows of the settings, what it refuses with which pop-up, and the calls with which it applies a choice.
#include "network/ipv4/settings_form.h"

#include <format>

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/registered_forms.h"
#include "base/net/address.h"
#include "base/services/event.h"
#include "setup/pages/common/menu_form_sets.h"
#include "setup/pages/device_manager/device_manager.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "tests/support/hosted/fake_card.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace network::ipv4;

// Host order, as the fake settings keep their addresses; they are turned to network order when the
// protocol hands them out.
constexpr uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// The bytes of an EFI address lie in network order, so they print from first to last without a
// swap.
std::string Dotted(const EFI_IPv4_ADDRESS& address) {
  return std::format("{}.{}.{}.{}", address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
}

// The card's settings protocol, which notes each SetData as "policy 0", "manual 192.168.1.10/255.255.255.0",
// "gateway 192.168.1.1", "dns 192.168.10.8 192.168.10.9"; an empty list is the item cleared.
class FakeSettings {
 public:
  // The protocol leads back to this object by address, so the object must stay where it was built.
  FakeSettings() { installed_.owner = this; }

  EFI_IP4_CONFIG2_PROTOCOL& Protocol() { return installed_.protocol; }

  // Addresses are kept in host order. A station of 0 stands for a card without an address, which
  // the form shows as not configured.
  uint32_t station = 0;
  uint32_t mask = 0;
  EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  std::vector<uint32_t> gateways;
  std::vector<uint32_t> dns_servers;
  // In order of arrival, so a test can check the sequence of the calls as well as their content.
  std::vector<std::string> calls;
  // A manual address is pending for this long and then settles, as after a duplicate check; UINT64_MAX never.
  std::optional<uint64_t> manual_settles_after;

 private:
  // The protocol must stay the first member: a pointer to it is then also a pointer to the whole
  // struct, and this is how the static functions find their owner.
  struct Installed {
    EFI_IP4_CONFIG2_PROTOCOL protocol{
        .SetData = SetData, .GetData = GetData, .RegisterDataNotify = Register, .UnregisterDataNotify = Unregister};
    FakeSettings* owner = nullptr;
  };

  static FakeSettings& Of(EFI_IP4_CONFIG2_PROTOCOL* self) { return *reinterpret_cast<Installed*>(self)->owner; }

  // Writes the data as text, one entry for every `unit` bytes: 4 for a plain address, 8 for an
  // address followed by its mask. Empty data leaves the bare name, so a cleared gateway reads
  // "gateway". A remainder shorter than a unit is left out.
  static std::string List(const std::string& name, Bytes data, size_t unit) {
    std::string text = name;
    for (size_t offset = 0; offset + unit <= data.size(); offset += unit) {
      text += " " + Dotted(Load<EFI_IPv4_ADDRESS>(data, offset));
      if (unit == 8) text += "/" + Dotted(Load<EFI_IPv4_ADDRESS>(data, offset + 4));
    }
    return text;
  }

  // The same walk for lists of plain addresses, turned to host order for the fields of the fake.
  static std::vector<uint32_t> Addresses(Bytes data) {
    std::vector<uint32_t> addresses;
    for (size_t offset = 0; offset + 4 <= data.size(); offset += 4) {
      addresses.push_back(Ipv4ToHost(Load<EFI_IPv4_ADDRESS>(data, offset)));
    }
    return addresses;
  }

  // Notes the call first and then takes the value over, so that a later GetData answers with it.
  // The manual address has a path of its own because it may stay pending. Items that the fake does
  // not play are refused as write-protected.
  static EFI_STATUS SetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                            const void* data) {
    FakeSettings& settings = Of(self);
    // A null pointer means that the item is to be cleared; it becomes an empty list whatever the
    // size says.
    const Bytes bytes = data == nullptr ? Bytes() : Bytes(static_cast<const uint8_t*>(data), size);
    switch (type) {
      case Ip4Config2DataTypePolicy:
        settings.calls.push_back(std::format("policy {}", Load<uint32_t>(bytes)));
        settings.policy = static_cast<EFI_IP4_CONFIG2_POLICY>(Load<uint32_t>(bytes));
        return EFI_SUCCESS;
      case Ip4Config2DataTypeManualAddress: return settings.SetManualAddress(bytes);
      case Ip4Config2DataTypeGateway:
        settings.calls.push_back(List("gateway", bytes, 4));
        settings.gateways = Addresses(bytes);
        return EFI_SUCCESS;
      case Ip4Config2DataTypeDnsServer:
        settings.calls.push_back(List("dns", bytes, 4));
        settings.dns_servers = Addresses(bytes);
        return EFI_SUCCESS;
      default: return EFI_WRITE_PROTECTED;
    }
  }

  // Settles at once, or returns EFI_NOT_READY as a card does that still checks for duplicates.
  // While pending, station and mask keep their old values; the outcome is told through the
  // registered events.
  EFI_STATUS SetManualAddress(Bytes bytes) {
    calls.push_back(List("manual", bytes, 8));
    const auto manual = Load<EFI_IP4_CONFIG2_MANUAL_ADDRESS>(bytes);
    if (!manual_settles_after) {
      station = Ipv4ToHost(manual.Address);
      mask = Ipv4ToHost(manual.SubnetMask);
      return EFI_SUCCESS;
    }
    // For UINT64_MAX no timer is made, and the caller waits for a signal that does not come.
    if (*manual_settles_after != UINT64_MAX) {
      // Kept in a member, since this call returns long before the timer fires.
      settle_ = Must(Event::CreateTimer(TimerRelative, *manual_settles_after, TPL_CALLBACK,
                                        {[](EFI_EVENT, void* context) {
                                           auto& settings = *static_cast<FakeSettings*>(context);
                                           // Noted before the events are signalled, so that
                                           // whatever the form does in answer comes after it in
                                           // the list.
                                           settings.calls.push_back("settled");
                                           for (const EFI_EVENT event : settings.manual_events_) {
                                             Ignore(BootServices().SignalEvent(event));
                                           }
                                         },
                                         this}));
    }
    return EFI_NOT_READY;
  }

  static EFI_STATUS Copy(Bytes data, size_t* size, void* buffer) { return CopyToCaller(data, *size, buffer).Status(); }

  // Answers from the fields in network order. An empty list is EFI_NOT_FOUND, not a success of
  // size zero, and so is an item that is not played, the manual address among them: the form has
  // to read the station from the interface information.
  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) {
    FakeSettings& settings = Of(self);
    const auto network_order = [](const std::vector<uint32_t>& addresses) {
      std::vector<EFI_IPv4_ADDRESS> list;
      for (const uint32_t address : addresses) list.push_back(Ipv4ToNetwork(address));
      return list;
    };
    switch (type) {
      case Ip4Config2DataTypeInterfaceInfo: {
        EFI_IP4_CONFIG2_INTERFACE_INFO info{.Name = u"eth0"};
        info.StationAddress = Ipv4ToNetwork(settings.station);
        info.SubnetMask = Ipv4ToNetwork(settings.mask);
        return Copy(BytesOf(info), size, data);
      }
      case Ip4Config2DataTypePolicy: return Copy(BytesOf(settings.policy), size, data);
      case Ip4Config2DataTypeGateway:
        if (settings.gateways.empty()) return EFI_NOT_FOUND;
        // The temporary list lives until the end of the full expression, and so until Copy has
        // returned.
        return Copy(BytesOf(network_order(settings.gateways)), size, data);
      case Ip4Config2DataTypeDnsServer:
        if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
        return Copy(BytesOf(network_order(settings.dns_servers)), size, data);
      default: return EFI_NOT_FOUND;
    }
  }

  // Keeps the events for the manual address, which the timer signals later. For other items the
  // call succeeds and the event is dropped, as nothing here would signal it.
  static EFI_STATUS Register(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event) {
    if (type == Ip4Config2DataTypeManualAddress) Of(self).manual_events_.push_back(event);
    return EFI_SUCCESS;
  }

  // Takes the event out again, so that a timer that fires after the form has stopped waiting does
  // not signal it.
  static EFI_STATUS Unregister(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event) {
    auto& events = Of(self).manual_events_;
    if (type == Ip4Config2DataTypeManualAddress) std::erase(events, event);
    return EFI_SUCCESS;
  }

  Installed installed_;
  std::vector<EFI_EVENT> manual_events_;
  // Declared last and so destroyed first, before the list of events that its callback walks.
  Event settle_;
};

// What the user leaves in the fields.
struct Typed {
  // The defaults make a valid static choice, the same that ShowStatic puts in the settings. A test
  // names just the fields in which it differs.
  bool configured = true;
  bool dhcp = false;
  std::u16string address = u"192.168.1.10";
  std::u16string mask = u"255.255.255.0";
  std::u16string gateway = u"192.168.1.1";
  std::u16string dns = u"192.168.10.8 192.168.10.9";

  // Members not named in the initializer start as zero, and the texts are copied without a
  // terminator: the zeros behind them end them. A text as long as its field leaves no zero, which
  // is how the test of an unterminated DNS field gets its data. A longer one would run into the
  // next member.
  IP4_CONFIG2_IFR_NVDATA Data() const {
    IP4_CONFIG2_IFR_NVDATA data{.Configured = configured, .DhcpEnable = dhcp};
    std::copy(address.begin(), address.end(), data.StationAddress);
    std::copy(mask.begin(), mask.end(), data.SubnetMask);
    std::copy(gateway.begin(), gateway.end(), data.GatewayAddress);
    std::copy(dns.begin(), dns.end(), data.DnsAddress);
    return data;
  }
};

// A form on a fake card with fake settings. Tests either drive it as a user, through Open and the
// keys, or hand it data directly through Apply; in both cases `settings_.calls` tells what reached
// the protocol.
class SettingsForm : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(form_.CreateIp4SettingsForm(card_.Handle(), ImageHandle())); }

  // Writes the fields directly rather than through SetData, so `calls` stays empty.
  void ShowStatic() {
    settings_.station = Address(192, 168, 1, 10);
    settings_.mask = Address(255, 255, 255, 0);
    settings_.gateways = {Address(192, 168, 1, 1)};
    settings_.dns_servers = {Address(192, 168, 10, 8), Address(192, 168, 10, 9)};
  }

  // SendForm runs in the machine until the user leaves the form. This returns as soon as the title
  // is on the screen, so the caller must leave the form and call Finish.
  void Open() {
    machine_.Launch([this] { Ignore(form_.SendForm(Ip4SettingsFormsGuid)); });
    ASSERT_TRUE(user_.Sees("IPv4 Network Configuration")) << user_.Screen();
  }

  // Applies in the machine; a pop-up, if one is expected, is seen and dismissed.
  EFI_STATUS Apply(const Typed& typed, std::string_view popup = {}) {
    // Forgets the calls of an earlier use, so that a test may apply several choices in turn and
    // compare each alone.
    settings_.calls.clear();
    std::optional<EFI_STATUS> status;
    // Launched rather than called, because a pop-up blocks ApplyIp4FormData until a key is
    // pressed, and this function has to press it.
    machine_.Launch([&] { status = form_.ApplyIp4FormData(typed.Data()).Status(); });
    if (!popup.empty()) {
      EXPECT_TRUE(user_.Sees(popup)) << user_.Screen();
      user_.Press(kEnter);
    }
    // The launched code refers to `status` and `typed`, so it must have ended before they go out
    // of scope.
    machine_.Finish();
    EXPECT_TRUE(status.has_value());
    // A run that never stored its status counts as aborted, which no case expects, rather than as
    // a success.
    return status.value_or(EFI_ABORTED);
  }

  EFI_HII_HANDLE List() const { return form_.hii_handle(); }

  // The order matters: the form is built last, upon the settings' protocol, and so is destroyed
  // first, while settings, card and machine still exist.
  Machine machine_{{.volume = {"FormPresenter"}}};
  FormUser user_{machine_};
  FakeCard card_;
  FakeSettings settings_;
  SettingsFormRecord form_{settings_.Protocol()};
};

TEST_F(SettingsForm, IsRegisteredOnAChildOfTheCardAndGoesWithoutATrace) {
  // Taken now, as it is needed once more after the form's removal, to see that the handle has
  // gone.
  const EFI_HANDLE handle = form_.driver_handle();
  const DevicePathView path = Must(DevicePathOfHandle(handle));
  // The child's path starts with the whole path of the card; the vendor node comes after it.
  EXPECT_EQ(ToVector(path.NodeBytes().first(card_.Path().NodeBytes().size())), ToVector(card_.Path().NodeBytes()));
  const auto* vendor = path.Last().As<VENDOR_DEVICE_PATH>();
  ASSERT_NE(vendor, nullptr);
  EXPECT_EQ(vendor->Guid, "9FB1A1F3-3B71-4324-B39A-745CBB015FFF"_guid);

  // The open by the child is what ties it to the card, so there is exactly one such opener while
  // the form exists and none after its removal.
  const auto openers = Must(OpenersOf(card_.Handle(), EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid));
  ASSERT_EQ(openers.size(), 1u);
  EXPECT_EQ(openers[0].ControllerHandle, handle);
  EXPECT_EQ(openers[0].Attributes, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);

  ASSERT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 1u);  // As the device manager finds it.
  const auto form_sets = setup::pages::FormSetsOfClass(List(), EFI_HII_PLATFORM_SETUP_FORMSET_GUID);
  ASSERT_EQ(form_sets.size(), 1u);
  EXPECT_EQ(Utf8(Must(FetchHiiString(List(), form_sets[0].title))), "IPv4 Network Configuration");
  EXPECT_EQ(Utf8(Must(FetchHiiString(List(), form_sets[0].help))), "Configure network parameters. (MAC:525400123456)");
  EXPECT_EQ(Utf8(Must(FetchHiiString(List(), kCardMac))), "MAC:525400123456");

  // A second card's form is a list of its own, whose help names that card.
  FakeCard other_card(0x57);
  // The argument is the last byte of the card's MAC address, ...57 against ...56 of the fixture's
  // card. Both strings are read after both forms exist, to see that the second did not overwrite
  // the first one's.
  FakeSettings other_settings;
  SettingsFormRecord other{other_settings.Protocol()};
  ASSERT_OK(other.CreateIp4SettingsForm(other_card.Handle(), ImageHandle()));
  EXPECT_NE(other.hii_handle(), List());
  ASSERT_EQ(Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)).size(), 2u);
  EXPECT_EQ(Utf8(Must(FetchHiiString(other.hii_handle(), kCardMac))), "MAC:525400123457");
  EXPECT_EQ(Utf8(Must(FetchHiiString(List(), kCardMac))), "MAC:525400123456");
  EXPECT_OK(other.RemoveIp4SettingsForm());

  ASSERT_OK(form_.RemoveIp4SettingsForm());
  EXPECT_EQ(form_.hii_handle(), nullptr);
  EXPECT_TRUE(Must(OpenersOf(card_.Handle(), EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid)).empty());
  EXPECT_STATUS(DevicePathOfHandle(handle), EFI_INVALID_PARAMETER);
  // Walks the lists of every package type that are left, so a form set that stayed behind under
  // another handle would be found too.
  for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles())) {
    EXPECT_TRUE(setup::pages::FormSetsOfClass(list, EFI_HII_PLATFORM_SETUP_FORMSET_GUID).empty());
  }
}

TEST_F(SettingsForm, IsListedByTheDeviceManagerUnderTheCardsMacAddress) {
  setup::pages::device_manager::DeviceManager manager;
  ASSERT_OK(manager.Register());
  ASSERT_OK(manager.BuildDeviceManagerPage(setup::pages::device_manager::kDeviceListForm));
  ShowStatic();
  machine_.Launch([&] { Ignore(manager.SendForm(setup::pages::device_manager::DeviceManagerFormsGuid)); });
  user_.Choose("Network Device List");
  // The device manager writes the address with colons, while the form's own strings have it
  // without.
  user_.Choose("MAC:52:54:00:12:34:56");
  user_.Choose("IPv4 Network Configuration");
  EXPECT_EQ(user_.Read("Local IP Address"), "Local IP Address 192.168.1.10");
}

TEST_F(SettingsForm, ShowsTheSettingsThatItCanShowWhole) {
  // Opens the form anew for each question, so it shows the settings as they are at that moment. An
  // option that is not on the page gives an empty string, which differs from a row whose field is
  // empty.
  const auto shown = [&](std::string_view option) {
    Open();
    std::string row = user_.Sees(option) ? user_.Read(option) : "";
    user_.Press(kEscape);
    machine_.Finish();
    return row;
  };
  // Without an address nothing more than that is shown.
  EXPECT_EQ(shown("Configured"), "Configured [ ]");
  // The station is still 0 here, so the rows behind "Configured" are hidden.
  EXPECT_EQ(shown("Enable DHCP"), "");

  ShowStatic();
  EXPECT_EQ(shown("Enable DHCP"), "Enable DHCP [ ]");
  EXPECT_EQ(shown("Local NetMask"), "Local NetMask 255.255.255.0");
  EXPECT_EQ(shown("Local Gateway"), "Local Gateway 192.168.1.1");
  EXPECT_EQ(shown("Local DNS Servers"), "Local DNS Servers 192.168.10.8 192.168.10.9");

  // No gateway is shown as the one that clears it.
  settings_.gateways.clear();
  EXPECT_EQ(shown("Local Gateway"), "Local Gateway 0.0.0.0");

  // Two gateways cannot be shown in one field, and so none of the address is.
  settings_.gateways = {Address(192, 168, 1, 1), Address(192, 168, 1, 2)};
  EXPECT_EQ(shown("Local IP Address"), "Local IP Address _");

  // The two gateways are still set, but under DHCP the address rows are hidden altogether: the
  // answer is an empty string, not a row with an empty field.
  settings_.policy = Ip4Config2PolicyDhcp;
  EXPECT_EQ(shown("Enable DHCP"), "Enable DHCP [X]");
  EXPECT_EQ(shown("Local IP Address"), "");
}

TEST_F(SettingsForm, ShowsTheDnsServersThatFitTheField) {
  ShowStatic();
  // Sixteen characters each with its space: fifteen fill 239 of the 254 characters, and a sixteenth would not fit.
  settings_.dns_servers.assign(16, Address(192, 168, 100, 200));
  // Zeroed, so that the DNS text is terminated wherever it ends.
  IP4_CONFIG2_IFR_NVDATA data{};
  const String request =
      Must(BuildConfigHeader(Ip4SettingsFormsGuid, u"IP4_CONFIG2_IFR_NVDATA", ConfigPathOf(form_.driver_handle())));
  const String results = Must(ExtractConfiguration(request.View()));
  Text rest = results.View();
  // Cuts the first section off the results and parses its header; what is left are the elements,
  // which ApplyToBlock writes to their offsets in the structure.
  Text elements = Must(ConfigHdr::Parse(TakeConfigSection(rest))).elements;
  ASSERT_OK(ApplyToBlock(elements, MutableBytesOf(data)));
  const Text dns = BoundedText(data.DnsAddress);
  EXPECT_EQ(std::count(dns.begin(), dns.end(), u' '), 14);
  // Fifteen addresses of 15 characters and the 14 spaces between them make 239. One more would
  // need a space and 15 characters, 255 in all, one too many.
  EXPECT_EQ(dns.size(), 15 * 15 + 14);
}

TEST_F(SettingsForm, RefusesAFieldAsItIsLeft) {
  ShowStatic();
  // Each field is left with a text that is wrong in its own way: a broadcast address, a mask with
  // a hole, a part above 255, a zero address after a good one, and a word.
  const struct {
    const char* option;
    const char* typed;
    const char* popup;
  } cases[] = {
      {"Local IP Address", "255.255.255.255", "Invalid IP address!"},
      {"Local NetMask", "255.255.0.255", "Invalid Subnet Mask!"},
      {"Local Gateway", "192.168.1.300", "Invalid Gateway!"},
      {"Local DNS Servers", "192.168.1.3 0.0.0.0", "Invalid Dns Server!"},
      {"Local DNS Servers", "192.168.1.3 dns", "Invalid Dns Server!"},
  };
  for (const auto& [option, typed, popup] : cases) {
    Open();
    user_.Enter(option, typed);
    EXPECT_TRUE(user_.Sees(popup)) << option << "\n" << user_.Screen();
    user_.Press(kEnter);
    // The browser keeps what was typed, and the user leaves without it.
    user_.Press(kEscape);
    // Answers the browser's question about the changed field with no; otherwise the form would
    // stay open and Finish would wait.
    user_.Press("n");
    machine_.Finish();
  }
  // The list is not cleared between the cases, so this covers them together.
  EXPECT_TRUE(settings_.calls.empty());
}

TEST_F(SettingsForm, SavingDhcpSetsThePolicyOnlyAndAsksToSubmit) {
  ShowStatic();
  Open();
  user_.Choose("Enable DHCP");
  // Choosing DHCP hides the address rows at once, before anything is saved.
  EXPECT_FALSE(user_.Sees("Local IP Address")) << user_.Screen();
  user_.Choose("Save Changes and Exit");
  // No key is pressed to leave, since saving closes the form by itself.
  machine_.Finish();
  // Once for the action, and again for the submit that it asked for.
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 1", "policy 1"}));
}

TEST_F(SettingsForm, AppliesAStaticChoiceThroughTheSettingsProtocol) {
  // The policy comes first and the manual address before the gateway. The gateway and the servers
  // follow once the address is in place.
  const std::vector<std::string> kWhole = {"policy 0", "manual 192.168.1.10/255.255.255.0", "gateway 192.168.1.1",
                                           "dns 192.168.10.8 192.168.10.9"};
  // An empty DNS field, or one that cannot be read, leaves out the DNS call; it does not send an
  // empty list, which would clear the servers.
  const auto without_dns = std::vector<std::string>(kWhole.begin(), kWhole.end() - 1);
  // Two kinds of refusal. A bad address, mask or gateway, or a well-formed but unusable server,
  // ends with an error before the first call. DNS text that does not parse shows its pop-up, yet
  // the rest is applied and the status is success.
  const struct {
    const char* what;
    Typed typed;
    std::string popup;
    EFI_STATUS status;
    std::vector<std::string> calls;
  } cases[] = {
      {"all of it", {}, "", EFI_SUCCESS, kWhole},
      {"not configured", {.configured = false, .mask = u"nonsense"}, "", EFI_SUCCESS, {}},
      {"DHCP", {.dhcp = true, .address = u""}, "", EFI_SUCCESS, {"policy 1"}},
      {"a mask with a hole", {.mask = u"255.255.0.255"}, "Invalid Subnet Mask!", EFI_INVALID_PARAMETER, {}},
      {"a subnet's own address",
       {.address = u"10.0.0.0", .mask = u"255.0.0.0", .gateway = u"10.0.0.1"},
       "Invalid IP address!",
       EFI_INVALID_PARAMETER,
       {}},
      {"a multicast address",
       {.address = u"224.0.0.5", .mask = u"240.0.0.0"},
       "Invalid IP address!",
       EFI_INVALID_PARAMETER,
       {}},
      {"a gateway of another subnet", {.gateway = u"192.168.2.1"}, "Invalid Gateway!", EFI_INVALID_PARAMETER, {}},
      {"the subnet's broadcast as gateway",
       {.gateway = u"192.168.1.255"},
       "Invalid Gateway!",
       EFI_INVALID_PARAMETER,
       {}},
      {"a gateway of 0.0.0.0",
       {.gateway = u"0.0.0.0"},
       "",
       EFI_SUCCESS,
       {"policy 0", "manual 192.168.1.10/255.255.255.0", "gateway", "dns 192.168.10.8 192.168.10.9"}},
      {"a /31 whose gateway is its peer",
       {.address = u"192.0.2.4", .mask = u"255.255.255.254", .gateway = u"192.0.2.5", .dns = u""},
       "",
       EFI_SUCCESS,
       {"policy 0", "manual 192.0.2.4/255.255.255.254", "gateway 192.0.2.5"}},
      {"no DNS servers", {.dns = u""}, "", EFI_SUCCESS, without_dns},
      {"servers between two spaces", {.dns = u" 192.168.10.8  192.168.10.9 "}, "", EFI_SUCCESS, kWhole},
      {"a word that is no address", {.dns = u"192.168.10.8 name"}, "Invalid Dns Server!", EFI_SUCCESS, without_dns},
      {"the broadcast as DNS server", {.dns = u"255.255.255.255"}, "Invalid Dns Server!", EFI_INVALID_PARAMETER, {}},
      {"a DNS field without its terminator",
       {.dns = std::u16string(255, u'1')},
       "Invalid Dns Server!",
       EFI_SUCCESS,
       without_dns},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Apply(test.typed, test.popup), test.status) << test.what;
    EXPECT_EQ(settings_.calls, test.calls) << test.what;
  }
}

TEST_F(SettingsForm, WaitsForAManualAddressToSettleForFiveSecondsAtMost) {
  settings_.manual_settles_after = Seconds(1);
  EXPECT_OK(Apply({}));
  // "settled" stands before the gateway: the form waited for the signal and did not go on at
  // EFI_NOT_READY.
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 0", "manual 192.168.1.10/255.255.255.0", "settled",
                                                       "gateway 192.168.1.1", "dns 192.168.10.8 192.168.10.9"}));

  settings_.manual_settles_after = UINT64_MAX;
  const uint64_t start = machine_.Now();
  EXPECT_EQ(Apply({}), EFI_NOT_READY);
  // Measured on the machine's own clock, from before the launch until the form has given up.
  EXPECT_GE(machine_.Now() - start, Seconds(5));
  // After a wait in vain neither gateway nor servers are set, though the policy has already been
  // changed.
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 0", "manual 192.168.1.10/255.255.255.0"}));
}

TEST_F(SettingsForm, RoutesWhatItExtracts) {
  ShowStatic();
  const String request =
      Must(BuildConfigHeader(Ip4SettingsFormsGuid, u"IP4_CONFIG2_IFR_NVDATA", ConfigPathOf(form_.driver_handle())));
  const String results = Must(ExtractConfiguration(request.View()));
  // The results go back as they were extracted, so text and block must convert both ways without
  // loss. ShowStatic made no calls, so the list holds just those of the routing.
  EXPECT_OK(RouteConfiguration(results.View()));
  EXPECT_EQ(settings_.calls, (std::vector<std::string>{"policy 0", "manual 192.168.1.10/255.255.255.0",
                                                       "gateway 192.168.1.1", "dns 192.168.10.8 192.168.10.9"}));
}

TEST(Ip4DottedText, ParsesFourPartsBelow256) {
  // Three dots are required, while the parts between them may be empty and then count as 0:
  // "1..2." is 1.0.2.0. Leading zeros do not make a part octal, so 010 is 10. A sign, a space at
  // the end or a fifth part refuses the text, and a part too large for 32 bits must not wrap round
  // to a valid one.
  const struct {
    std::u16string_view text;
    std::optional<std::string> address;
  } cases[] = {
      {u"192.168.1.10", "192.168.1.10"},
      {u"0.0.0.0", "0.0.0.0"},
      {u"255.255.255.255", "255.255.255.255"},
      {u"1..2.", "1.0.2.0"},
      {u"...", "0.0.0.0"},
      {u"010.001.0.1", "10.1.0.1"},
      {u"1.2.3.256", std::nullopt},
      {u"1.2.3", std::nullopt},
      {u"1.2.3.4.5", std::nullopt},
      {u"1.2.3.4.", std::nullopt},
      {u"", std::nullopt},
      {u"1.2.3.-4", std::nullopt},
      {u"1.2.3.4 ", std::nullopt},
      {u"99999999999.1.1.1", std::nullopt},
  };
  for (const auto& [text, address] : cases) {
    const auto parsed = ParseIp4DottedText(text);
    // Compared as optional texts, so a refusal matches just an expected refusal, and a mismatch
    // prints in dotted form.
    EXPECT_EQ(parsed ? std::optional(Dotted(*parsed)) : std::nullopt, address) << Utf8(text);
  }
  CHAR16 text[kIp4AddressTextSize];
  FormatIp4DottedText({{255, 0, 10, 9}}, text);
  EXPECT_EQ(Utf8(BoundedText(text)), "255.0.10.9");
}

}  // namespace
}  // namespace lumvo::tests
