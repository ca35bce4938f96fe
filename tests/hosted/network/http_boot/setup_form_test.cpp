// The HTTP boot page of a controller and the boot option that saving it writes.
#include "network/http_boot/setup_form.h"

#include <gtest/gtest.h>

#include "base/device_path/handles.h"
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "boot/global_variables.h"
#include "tests/hosted/boot/options.h"
#include "tests/hosted/network/http_boot/fake_services.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {
namespace {

using namespace network::http_boot;

class UriBootOption : public testing::Test {
 protected:
  Result<void> Create(std::u16string uri, std::u16string_view description = u"UEFI HTTP", bool ipv6 = false) {
    return CreateUriBootOption(path_, ipv6, std::span(uri), description);
  }

  boot::LoadOptionRecord Stored(uint16_t number) {
    return Must(boot::ReadLoadOptionVariable(boot::LoadOptionKind::kBoot, number));
  }

  Machine machine_{{.console = false}};
  DevicePath path_ = SlotPath(3);
};

// The new option takes the lowest number that neither the order, the next boot nor a variable of its own holds, and
// goes last in the order; the option outside the order stays as it was.
TEST_F(UriBootOption, SavingWritesTheNextFreeOptionAtTheEndOfTheOrder) {
  for (const uint16_t number : {0, 1, 2, 3})
    ASSERT_OK(boot::WriteLoadOptionVariable(BootRecord(number, u"Other", SlotPath(4))));
  WriteBootOrder({0, 1, 3});
  WriteGlobal(boot::kBootNextVariable, BytesOf(uint16_t{2}));
  const auto outside = ReadGlobal(u"Boot0002");

  ASSERT_OK(Create(u"HTTP://192.0.2.1/Boot.efi"));
  EXPECT_EQ(BootOrder(), (std::vector<uint16_t>{0, 1, 3, 4}));
  EXPECT_EQ(ReadGlobal(u"Boot0002"), outside);
  const boot::LoadOptionRecord option = Stored(4);
  EXPECT_EQ(option.description, u"UEFI HTTP");
  EXPECT_TRUE(option.IsActive());
  const DevicePathView path = option.file_path;
  EXPECT_TRUE(path.StartsWith(path_));
  EXPECT_TRUE(path.Find<IPv4_DEVICE_PATH>().has_value());
  // The scheme in lower case, the rest as it was typed, with its terminator.
  EXPECT_EQ(AsAscii(path.Last().Tail()), std::string_view("http://192.0.2.1/Boot.efi\0", 26));
}

TEST_F(UriBootOption, AnEmptyUriLeavesItToDhcpAndOtherSchemesAreRefused) {
  ASSERT_OK(Create(u"", u"UEFI HTTP", true));
  const boot::LoadOptionRecord option = Stored(0);
  const DevicePathView path = option.file_path;
  EXPECT_TRUE(path.Find<IPv6_DEVICE_PATH>().has_value());
  EXPECT_EQ(path.Last().AsBytes().size(), 5U);

  EXPECT_STATUS(Create(u"ftp://192.0.2.1/x"), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(Create(u"http://192.0.2.1/x", u""), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootOrder(), (std::vector<uint16_t>{0}));

  // A URI that fills its field, without a terminator, is read within it.
  std::u16string full(kUriCharacters, u'a');
  full.replace(0, 7, u"http://");
  ASSERT_OK(CreateUriBootOption(path_, false, std::span(full.data(), kUriCharacters), u"UEFI HTTP"));
  EXPECT_EQ(Stored(1).file_path.View().Last().AsBytes().size(), 4 + kUriCharacters + 1);
}

// The page hangs on a handle of its own under the controller's path, and names the controller's MAC address.
TEST(HttpBootPage, IsRegisteredUnderTheControllerWithItsMacAddress) {
  Machine machine{{.volume = {"HttpBootLoader"}, .console = false}};
  FakeHttpBootServices services;
  ASSERT_OK(BootServices().ConnectController(services.Controller(), nullptr, nullptr, true));
  std::vector<EFI_HANDLE> pages;
  for (const EFI_HANDLE handle : Must(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid))) {
    const auto path = DevicePathOfHandle(handle);
    const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
    if (vendor != nullptr && vendor->Guid == HttpBootInstanceGuid && path->StartsWith(services.Path()))
      pages.push_back(handle);
  }
  ASSERT_EQ(pages.size(), 1U);
  bool named = false;
  for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
    if (const auto help = FetchHiiString(list, 3))
      named |= *help == u"Configure HTTP Boot parameters. (MAC:525400123456)";
  }
  EXPECT_TRUE(named);
  ASSERT_OK(BootServices().DisconnectController(services.Controller(), nullptr, nullptr));
  EXPECT_TRUE(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid).value_or(Vector<EFI_HANDLE>()).empty() ||
              std::ranges::none_of(Must(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid)),
                                   [&](EFI_HANDLE handle) { return handle == pages[0]; }));
}

// As the user sees it: the defaults each time, a URI of another scheme refused with a pop-up, and saving a valid one
// writing the option.
TEST(HttpBootPage, RefusesOtherSchemesAndSavesAnOption) {
  Machine machine{{.volume = {"FormPresenter", "HttpBootLoader"}}};
  FakeHttpBootServices services;
  ASSERT_OK(BootServices().ConnectController(services.Controller(), nullptr, nullptr, true));
  FormUser user(machine);
  machine.Launch([] {
    EFI_HII_HANDLE list = nullptr;
    for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      if (Must(RegisteredForms::Of(handle)).Find(HttpBootConfigFormsGuid) != nullptr) list = handle;
    }
    auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
    EXPECT_OK(browser->SendForm(browser, &list, 1, &HttpBootConfigFormsGuid, 0, nullptr, nullptr));
  });
  ASSERT_TRUE(user.Sees("HTTP Boot Configuration")) << user.Screen();
  EXPECT_TRUE(user.Sees("UEFI HTTP")) << user.Screen();
  EXPECT_TRUE(user.Sees("<IP4>")) << user.Screen();

  user.Enter("Boot URI", "ftp://192.0.2.1/x.efi");
  EXPECT_TRUE(user.Sees("ERROR: Unsupported URI!")) << user.Screen();
  EXPECT_TRUE(user.Sees("Only supports HTTP and HTTPS")) << user.Screen();
  user.Press(keys::kEnter);
  EXPECT_FALSE(user.Sees("ftp://")) << user.Screen();

  user.Enter("Boot URI", "HTTP://192.0.2.1/x.efi");
  user.Save();
  const boot::LoadOptionRecord option = Must(boot::ReadLoadOptionVariable(boot::LoadOptionKind::kBoot, 0));
  EXPECT_EQ(option.description, u"UEFI HTTP");
  EXPECT_EQ(AsAscii(option.file_path.View().Last().Tail()), std::string_view("http://192.0.2.1/x.efi\0", 23));
  EXPECT_EQ(BootOrder(), (std::vector<uint16_t>{0}));
}

}  // namespace
}  // namespace lumvo::tests
