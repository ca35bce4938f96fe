// The "HTTP Boot Configuration" page of one network controller: the user names an IP version, a description and a
// boot URI, and saving writes a new boot option for them. The page keeps nothing; it always opens with IPv4,
// "UEFI HTTP" and no URI.
#pragma once

#include "base/hii/form_driver.h"
#include "network/http_boot/setup_form.texts.h"

namespace lumvo::network::http_boot {

// The driver's identity: what the controller carries for it, and the vendor node of its page's path.
inline constexpr EFI_GUID HttpBootInstanceGuid = "ECEBCB00-D9C8-11E4-AF3D-8CDCD426C973"_guid;
inline constexpr EFI_GUID HttpBootConfigFormsGuid = "4D20583A-7765-4E7A-8A67-DCDE74EE3EC5"_guid;

inline constexpr size_t kDescriptionCharacters = 75;
inline constexpr size_t kUriCharacters = 255;

// The form's buffer store. The browser may fill a text field to its end without a terminator, so each is read only
// within itself.
struct HTTP_BOOT_CONFIG_IFR_NVDATA {
  uint8_t IpVersion;  // 0 IPv4, 1 IPv6.
  uint8_t Reserved;
  CHAR16 Description[kDescriptionCharacters];
  CHAR16 Uri[kUriCharacters];
};
static_assert(sizeof(HTTP_BOOT_CONFIG_IFR_NVDATA) == 662);

// A boot option for the controller: its path with an IP node of zeros and a URI node, which an empty URI leaves holding
// only its terminator (the boot then takes the URI from DHCP). The scheme is lower-cased; any other than http and
// https is EFI_INVALID_PARAMETER, and so is an empty description. The number is the lowest that neither the order,
// the next boot nor an existing option holds; it goes at the end of BootOrder.
Result<void> CreateUriBootOption(DevicePathView controller_path, bool ipv6, std::span<CHAR16> uri, Text description);

class HttpBootForm final : public BufferFormDriver<HTTP_BOOT_CONFIG_IFR_NVDATA> {
 public:
  HttpBootForm();
  ~HttpBootForm();

  // On a new handle whose path is the controller's and a vendor node, with the controller's MAC address in the help.
  Result<void> CreateHttpBootSetupForm(EFI_HANDLE controller, DevicePathView controller_path);
  Result<void> RemoveHttpBootSetupForm() { return Unregister(); }

 private:
  enum QuestionId : EFI_QUESTION_ID { kDescriptionQuestion = 1, kIpVersionQuestion = 2, kUriQuestion = 0x101 };
  static constexpr EFI_FORM_ID kMainForm = 1;

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnFirstRead() override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<HTTP_BOOT_CONFIG_IFR_NVDATA> LoadSettings() override;
  Result<void> SaveSettings(const HTTP_BOOT_CONFIG_IFR_NVDATA& settings) override;

  template <MessageSignature kSignature>
  Message<kSignature> Own(Message<kSignature> message) const {
    return {{&own_texts_, message.id}};
  }

  TextTable own_texts_;
  EFI_HANDLE controller_ = nullptr;
  DevicePathView controller_path_;
};

}  // namespace lumvo::network::http_boot
