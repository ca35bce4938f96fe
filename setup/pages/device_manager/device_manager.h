// The device manager: a link to every setup form set that a driver registered. Those of network devices are gathered
// on a list of their MAC addresses, and one address shows the form sets of that device.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"

namespace lumvo::setup::pages::device_manager {

inline constexpr EFI_GUID DeviceManagerFormsGuid = "3EBFA8E6-511D-4B5B-A95F-FB38260F1C27"_guid;

inline constexpr EFI_FORM_ID kDeviceListForm = 0x1000;
inline constexpr EFI_FORM_ID kNetworkListForm = 0x1001;
inline constexpr EFI_FORM_ID kNetworkDeviceForm = 0x1002;

// "MAC:52:54:00:12:34:56", with "\" and the VLAN after it when the path has one; nothing without a MAC node.
Result<String> MacTextOfPath(DevicePathView path);

class DeviceManager : public FormDriver {
 public:
  DeviceManager();
  virtual ~DeviceManager() = default;

  // Replaces the generated part of one of the three forms.
  Result<void> BuildDeviceManagerPage(EFI_FORM_ID form);

 protected:
  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;

 private:
  struct MacEntry {
    String text;
    EFI_STRING_ID string;
    EFI_QUESTION_ID question;
  };

  // Whether the device of a path belongs on the form; nothing if it is no network device.
  std::optional<bool> BuildNetworkDeviceList(LabelSection& page, EFI_FORM_ID form, DevicePathView path);
  // The same for the children of the controller that the path names; nothing if they cannot be found.
  std::optional<bool> NoteNetworkChildren(LabelSection& page, EFI_FORM_ID form, DevicePathView path);
  std::optional<bool> IsNetworked(LabelSection& page, EFI_FORM_ID form, EFI_HII_HANDLE list);
  Result<void> SelectDevice(EFI_QUESTION_ID question);

  LabelSection device_list_{{DeviceManagerFormsGuid, kDeviceListForm, kDeviceListForm + 0x100, 0xFFFF}};
  LabelSection network_list_{{DeviceManagerFormsGuid, kNetworkListForm, kNetworkListForm + 0x100, 0xFFFF}};
  LabelSection network_device_{{DeviceManagerFormsGuid, kNetworkDeviceForm, kNetworkDeviceForm + 0x100, 0xFFFF}};
  Vector<MacEntry> macs_;
  size_t macs_before_ = 0;  // Of the form set being looked at.
  String selected_mac_;
};

}  // namespace lumvo::setup::pages::device_manager
