// Registers the file explorer and the pages, switches the console to the setup mode for the front page, and takes it
// all down again on the way out.
#include "setup/app/setup_app.h"

#include "base/hii/package_list.h"
#include "base/services/protocol.h"
#include "boot/automatic_options.h"
#include "boot/boot.h"
#include "boot/connect.h"
#include "boot/status_codes.h"
#include "setup/app/front_page.h"
#include "setup/app/front_page.texts.h"
#include "setup/app/hebrew_font.h"
#include "setup/explorer/explorer.h"
#include "setup/pages/boot_manager/boot_manager.h"
#include "setup/pages/common/common.texts.h"
#include "setup/pages/common/display_mode.h"
#include "setup/pages/common/reset_prompt.h"
#include "setup/pages/device_manager/device_manager.h"
#include "setup/pages/maintenance/maintenance.h"
#include "uefi/lumvo/application_files.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::setup::app {
namespace {

using namespace boot;
using namespace pages;

constexpr EFI_GUID kFontListGuid = "78941450-90AB-4FB1-B75F-589214E24A0C"_guid;
constexpr EFI_GUID kFrontPageStringsGuid = "136A3048-752A-4BF6-A757-0936119538ED"_guid;
constexpr EFI_GUID kCommonTextsGuid = "5C1D8E27-3B64-4F0A-9E71-A24B6D03C8F5"_guid;

// What lies on the application's own handle while it runs.
struct OwnPackages {
  HiiPackageList font;
  HiiPackageList front_page_strings;
};

OwnPackages AddOwnPackages() {
  OwnPackages packages;
  if (const auto font = BuildHebrewFontPackage()) {
    packages.font = AddHiiPackageList(kFontListGuid, ImageHandle(), {*font}).value_or(HiiPackageList());
  }
  packages.front_page_strings =
      AddHiiPackageList(kFrontPageStringsGuid, ImageHandle(), {texts.Packages()}).value_or(HiiPackageList());
  return packages;
}

// The front page is there only while the browser shows it. Says whether the browser asked for a reset.
bool ShowFrontPage() {
  if (FindProtocolInterface<EFI_FORM_BROWSER2_PROTOCOL>() == nullptr) return false;
  FrontPage front_page;
  if (!front_page.Register()) return false;
  SendProgressCode(EFI_SW_PC_INPUT_WAIT);
  const auto request = front_page.Show();
  return request && *request == EFI_BROWSER_ACTION_REQUEST_RESET;
}

}  // namespace

EFI_STATUS BootSetupAppMain() {
  Ignore(common_texts.Register(kCommonTextsGuid));
  // Each page goes when it leaves scope, the last registered first.
  explorer::FileExplorer file_explorer(BootSetupAppFileGuid);
  Ignore(file_explorer.Register());
  device_manager::DeviceManager device_manager;
  if (device_manager.Register()) {
    ConnectAllHandles();
    Ignore(device_manager.BuildDeviceManagerPage(device_manager::kDeviceListForm));
  }
  boot_manager::BootManager boot_manager;
  Ignore(boot_manager.Register());
  maintenance::BootMaintenanceManager maintenance(file_explorer);
  Ignore(maintenance.Register());
  const DisplayModeSet modes = DisplayModeSet::Capture();

  Ignore(BootServices().SetWatchdogTimer(0, 0, 0, nullptr));
  Ignore(SystemTable().ConOut->ClearScreen(SystemTable().ConOut));
  const OwnPackages packages = AddOwnPackages();
  Ignore(ApplyDisplayMode(modes, /*setup_mode=*/true));
  SendProgressCode(EFI_SW_PC_USER_SETUP);
  ConnectAllHandles();
  RefreshAutoBootOptions();
  RemoveBootLogo();

  if (ShowFrontPage()) AskForResetAndReset();
  Ignore(ApplyDisplayMode(modes, /*setup_mode=*/false));
  common_texts.Unregister();
  return EFI_SUCCESS;
}

}  // namespace lumvo::setup::app
