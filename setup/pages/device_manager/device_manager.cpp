// Builds the device list and the network lists from the registered form sets, grouping network devices by MAC address.
#include "setup/pages/device_manager/device_manager.h"

#include "base/device_path/handles.h"
#include "base/hii/registered_forms.h"
#include "base/print/text_builder.h"
#include "base/services/protocol.h"
#include "setup/pages/common/menu_form_sets.h"
#include "setup/pages/device_manager/device_manager.texts.h"
#include "uefi/lumvo/setup_classes.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::setup::pages::device_manager {
namespace {

constexpr EFI_GUID kPathGuid = "102579A0-3686-466E-ACD8-80C087044F4A"_guid;

constexpr EFI_QUESTION_ID kFirstMacQuestion = 0x2000;
constexpr EFI_QUESTION_ID kLastMacQuestion = 0x2FFF;
constexpr EFI_QUESTION_ID kNetworkListQuestion = 0x3FFF;
constexpr EFI_QUESTION_ID kFirstFormSetQuestion = 0x4000;
constexpr size_t kShortMacSize = 6;
constexpr uint8_t kEthernet = 1;

}  // namespace

Result<String> MacTextOfPath(DevicePathView path) {
  const auto node = path.Find<MAC_ADDR_DEVICE_PATH>();
  if (!node) return EFI_NOT_FOUND;
  const auto& mac = *node->As<MAC_ADDR_DEVICE_PATH>();
  const size_t size = mac.IfType <= kEthernet ? kShortMacSize : sizeof(mac.MacAddress);
  TextBuilder text;
  text.Append(u"MAC:");
  for (size_t index = 0; index < size; ++index) {
    text.AppendFormat(u"%s%02X", index == 0 ? u"" : u":", mac.MacAddress.Addr[index]);
  }
  if (const auto vlan = path.After(*node).Find<VLAN_DEVICE_PATH>()) {
    text.AppendFormat(u"\\%04X", vlan->As<VLAN_DEVICE_PATH>()->VlanId);
  }
  return text.Finish();
}

DeviceManager::DeviceManager() : FormDriver(texts, {.list_guid = DeviceManagerFormsGuid, .path_guid = kPathGuid}) {}

void DeviceManager::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(DeviceManagerFormsGuid, kTitle, kHelp, FrontPageMenuClassGuid, [&] {
    forms.AppendForm(kDeviceListForm, kTitle, [&] {
      forms.AppendSubtitleOpcode(kDevicesList);
      forms.AppendGuidLabelOpcode(kDeviceListForm + 0x100);
      forms.AppendGuidLabelOpcode(0xFFFF);
    });
    forms.AppendForm(kNetworkListForm, kNetworkListTitle, [&] {
      forms.AppendGuidLabelOpcode(kNetworkListForm + 0x100);
      forms.AppendGuidLabelOpcode(0xFFFF);
    });
    forms.AppendForm(kNetworkDeviceForm, kSelectedDevice, [&] {
      forms.AppendGuidLabelOpcode(kNetworkDeviceForm + 0x100);
      forms.AppendGuidLabelOpcode(0xFFFF);
    });
  });
}

std::optional<bool> DeviceManager::BuildNetworkDeviceList(LabelSection& page, EFI_FORM_ID form, DevicePathView path) {
  auto text = MacTextOfPath(path);
  if (!text) return std::nullopt;
  switch (form) {
    case kDeviceListForm: return true;
    case kNetworkDeviceForm: return *text == selected_mac_.View();
    default: break;
  }
  if (macs_.FindIf([&](const MacEntry& entry) { return entry.text == text->View(); }) != nullptr) return false;
  if (kFirstMacQuestion + macs_.size() > kLastMacQuestion) return false;
  const EFI_STRING_ID string = page.AddString(text->View());
  const auto question = static_cast<EFI_QUESTION_ID>(kFirstMacQuestion + macs_.size());
  const Result<void> noted = macs_.Append({std::move(*text), string, question});
  if (!noted) return page.Require<bool>(noted.error());
  return true;
}

std::optional<bool> DeviceManager::NoteNetworkChildren(LabelSection& page, EFI_FORM_ID form, DevicePathView path) {
  const auto match = LocateDevicePath(EFI_DEVICE_PATH_PROTOCOL::kGuid, path);
  if (!match || !match->remaining.empty()) return std::nullopt;
  const auto openers = OpenersOf(match->handle, EFI_PCI_IO_PROTOCOL::kGuid);
  if (!openers) return std::nullopt;
  bool networked = false;
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& opener : *openers) {
    if ((opener.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0) continue;
    const auto child_path = DevicePathOfHandle(opener.ControllerHandle);
    if (child_path) networked |= BuildNetworkDeviceList(page, form, *child_path).value_or(false);
  }
  return networked;
}

std::optional<bool> DeviceManager::IsNetworked(LabelSection& page, EFI_FORM_ID form, EFI_HII_HANDLE list) {
  const auto driver = DriverOfPackageList(list);
  if (!driver || *driver == nullptr) return std::nullopt;
  const auto path = DevicePathOfHandle(*driver);
  if (!path) return std::nullopt;
  if (const auto own = BuildNetworkDeviceList(page, form, *path)) return own;
  return NoteNetworkChildren(page, form, *path);
}

Result<void> DeviceManager::BuildDeviceManagerPage(EFI_FORM_ID form) {
  LabelSection* page = form == kDeviceListForm      ? &device_list_
                       : form == kNetworkListForm   ? &network_list_
                       : form == kNetworkDeviceForm ? &network_device_
                                                    : nullptr;
  if (page == nullptr) return EFI_INVALID_PARAMETER;
  if (form == kNetworkListForm) macs_.Clear();
  if (form == kNetworkDeviceForm) {
    const String title = TRY(FormatText(kDeviceTitle, TRY(kNetworkDevice.Fetch()), selected_mac_));
    TRY(StoreHiiString(hii_handle(), kSelectedDevice, title));
  }
  const Vector<EFI_HII_HANDLE> lists = TRY(ListAllHiiHandles());
  const Result<String> missing = kMissingString.Fetch();
  return page->Rebuild(hii_handle(), [&] {
    bool network_link_shown = false;
    size_t links = 0;
    for (const EFI_HII_HANDLE list : lists) {
      for (const FormSetEntry& entry : FormSetsOfClass(list, EFI_HII_PLATFORM_SETUP_FORMSET_GUID)) {
        const EFI_STRING_ID title = page->AddString(FetchHiiStringOr(list, entry.title, missing));
        const EFI_STRING_ID help = page->AddString(FetchHiiStringOr(list, entry.help, missing));
        macs_before_ = macs_.size();
        const std::optional<bool> networked = IsNetworked(*page, form, list);
        if (form == kDeviceListForm && networked.value_or(false)) {
          if (!std::exchange(network_link_shown, true)) {
            page->AppendGotoOpcode(
                {kNetworkListQuestion, kNetworkDeviceList, kSelectNetworkDevice, {}, EFI_IFR_FLAG_CALLBACK},
                kNetworkListForm);
          }
          continue;
        }
        if (form == kNetworkListForm) {
          if (!networked.value_or(false)) continue;
          for (size_t index = macs_before_; index < macs_.size(); ++index) {
            const MacEntry& mac = macs_[index];
            page->AppendGotoOpcode({mac.question, mac.string, kMacEntryHelp, {}, EFI_IFR_FLAG_CALLBACK},
                                   kNetworkDeviceForm);
          }
          continue;
        }
        if (form == kNetworkDeviceForm && !networked.value_or(false)) continue;
        const auto path_text = HiiHandleDevicePathText(list);
        const EFI_STRING_ID path_string = path_text ? page->AddString(path_text->View()) : 0;
        const auto question = static_cast<EFI_QUESTION_ID>(kFirstFormSetQuestion + links++);
        page->AppendCrossFormSetGotoOpcode({question, title, help}, entry.guid, path_string);
      }
    }
  });
}

Result<void> DeviceManager::SelectDevice(EFI_QUESTION_ID question) {
  const MacEntry* entry = macs_.FindIf([&](const MacEntry& mac) { return mac.question == question; });
  if (entry == nullptr) return EFI_NOT_FOUND;
  TRY(selected_mac_.Assign(entry->text.View()));
  return BuildDeviceManagerPage(kNetworkDeviceForm);
}

Result<void> DeviceManager::OnQuestion(QuestionEvent event) {
  if (event.action != EFI_BROWSER_ACTION_CHANGING) return EFI_UNSUPPORTED;
  if (event.question >= kFirstMacQuestion && event.question <= kLastMacQuestion) return SelectDevice(event.question);
  if (event.question == kNetworkListQuestion) return BuildDeviceManagerPage(kNetworkListForm);
  return {};
}

}  // namespace lumvo::setup::pages::device_manager
