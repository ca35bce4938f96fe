// The HTTP boot page and the boot option that saving it writes.
#include "network/http_boot/setup_form.h"

#include "base/hii/popup_box.h"
#include "base/net/controller.h"
#include "boot/option_store.h"
#include "network/http_boot/url.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::network::http_boot {
namespace {

constexpr EFI_VARSTORE_ID kStoreId = 1;
constexpr BufferStore kStore{kStoreId, HttpBootConfigFormsGuid, u"HTTP_BOOT_CONFIG_IFR_NVDATA"};
constexpr uint8_t kDescriptionMinimum = 6;
constexpr Text kDefaultDescription = u"UEFI HTTP";

}  // namespace

Result<void> CreateUriBootOption(DevicePathView controller_path, bool ipv6, std::span<CHAR16> uri, Text description) {
  if (description.empty()) return EFI_INVALID_PARAMETER;
  const size_t length = BoundedText(uri.data(), uri.size()).size();
  if (length != 0) TRY(VerifyUriScheme(uri.first(length)));
  const AsciiString ascii = TRY(Narrow(Text(uri.data(), length)));
  DevicePathBuilder builder;
  builder.Append(controller_path);
  if (ipv6)
    builder.AppendNode(IPv6_DEVICE_PATH{});
  else
    builder.AppendNode(IPv4_DEVICE_PATH{});
  builder.AppendNode(URI_DEVICE_PATH{}, BytesAt(ascii.CString(), ascii.size() + 1));
  const DevicePath path = TRY(builder.Finish());
  boot::LoadOptionRecord record = TRY(boot::InitLoadOptionRecord(
      boot::kLoadOptionNumberUnassigned, boot::LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE, description, path));
  return boot::AppendLoadOption(record);
}

HttpBootForm::HttpBootForm()
    : BufferFormDriver(
          own_texts_,
          {.list_guid = HttpBootConfigFormsGuid, .path_guid = HttpBootInstanceGuid, .forms_wait_for_reader = true},
          kStore),
      own_texts_(TextTable::SameTextsAs(form_texts)) {}

HttpBootForm::~HttpBootForm() { Ignore(Unregister()); }

Result<void> HttpBootForm::CreateHttpBootSetupForm(EFI_HANDLE controller, DevicePathView controller_path) {
  controller_ = controller;
  controller_path_ = controller_path;
  return Register(nullptr, controller_path);
}

void HttpBootForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(HttpBootConfigFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    for (const EFI_DEFAULT_ID id : {EFI_HII_DEFAULT_CLASS_STANDARD, EFI_HII_DEFAULT_CLASS_MANUFACTURING})
      forms.AppendOpcode(EFI_IFR_DEFAULTSTORE_OP, BytesOf(EFI_IFR_DEFAULTSTORE{.DefaultId = id}));
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kFormSetTitle, [&] {
      forms.AppendStringQuestion(
          {kDescriptionQuestion, kDescription, kBlank, Field(offsetof(HTTP_BOOT_CONFIG_IFR_NVDATA, Description))},
          kDescriptionMinimum, kDescriptionCharacters);
      forms.AppendOneOfOpcode(
          {kIpVersionQuestion, kIpVersion, kIpVersionHelp, Field(offsetof(HTTP_BOOT_CONFIG_IFR_NVDATA, IpVersion))},
          EFI_IFR_NUMERIC_SIZE_1, [&] {
            forms.AppendOneOfOptionOpcode(kIp4, 0, true);
            forms.AppendOneOfOptionOpcode(kIp6, 1);
          });
      forms.AppendStringQuestion({kUriQuestion, kBootUri, kBootUriHelp,
                                  Field(offsetof(HTTP_BOOT_CONFIG_IFR_NVDATA, Uri)), EFI_IFR_FLAG_CALLBACK},
                                 0, kUriCharacters);
    });
  });
}

// The help names the controller, as the device manager shows it beside the title.
// Only a reader of the forms sees the help, so a boot that does not open setup formats none for its cards.
Result<void> HttpBootForm::OnFirstRead() {
  const String mac = TRY(FormatMacText(controller_));
  const String help = TRY(Own(kFormSetHelp).Fetch());
  TRY(StoreHiiString(hii_handle(), kFormSetHelp, TRY(FormatText(Own(kHelpWithMac), help, mac))));
  return {};
}

Result<void> HttpBootForm::OnQuestion(QuestionEvent event) {
  if (event.action != EFI_BROWSER_ACTION_CHANGING) return EFI_UNSUPPORTED;
  if (event.question != kUriQuestion) return {};
  const auto uri = FetchHiiString(hii_handle(), event.value.string);
  if (!uri || uri->empty()) return {};
  AsciiString ascii = TRY(Narrow(uri->View()));
  if (const Result<void> checked = VerifyUriScheme(std::span(ascii.begin(), ascii.size())); !checked) {
    if (checked.error() == EFI_INVALID_PARAMETER)
      ShowPopupBox(
          {Own(kUnsupportedUri).Fetch().value_or(String()).View(), Own(kOnlyHttp).Fetch().value_or(String()).View()});
    return checked;
  }
  return {};
}

Result<HTTP_BOOT_CONFIG_IFR_NVDATA> HttpBootForm::LoadSettings() {
  HTTP_BOOT_CONFIG_IFR_NVDATA settings{};
  std::ranges::copy(kDefaultDescription, settings.Description);
  return settings;
}

// A save that writes no option fails, so that the browser says so.
Result<void> HttpBootForm::SaveSettings(const HTTP_BOOT_CONFIG_IFR_NVDATA& settings) {
  HTTP_BOOT_CONFIG_IFR_NVDATA copy = settings;
  return CreateUriBootOption(controller_path_, copy.IpVersion == 1, std::span(copy.Uri), BoundedText(copy.Description));
}

}  // namespace lumvo::network::http_boot
