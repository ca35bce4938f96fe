// The driver that puts a text console on a graphics output.
#include "base/driver_model/controller_driver.h"
#include "firmware_core/devices/console/console.h"
#include "firmware_core/devices/screen/font.h"
#include "firmware_core/devices/screen/screen.h"
#include "firmware_core/devices/screen/text_screen.h"
#include "pcd/client.h"

namespace lumvo::firmware_core::devices::screen {
namespace {

using Graphics = EFI_GRAPHICS_OUTPUT_PROTOCOL;

Result<Extent> ResolutionOf(Graphics& graphics, uint32_t mode) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* answer = nullptr;
  size_t size = 0;
  TRY(graphics.QueryMode(&graphics, mode, &size, &answer));
  const auto information = Box<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>::Adopt(answer);
  return Extent{information->HorizontalResolution, information->VerticalResolution};
}

// A resolution that the output does not have leaves it as it is.
Result<void> SetConfiguredResolution(Graphics& graphics) {
  const Extent wanted{pcd::ReadPcd(kPcdConsoleHorizontalResolution), pcd::ReadPcd(kPcdConsoleVerticalResolution)};
  for (uint32_t mode = 0; mode < graphics.Mode->MaxMode; ++mode) {
    if (TRY(ResolutionOf(graphics, mode)) == wanted) return graphics.SetMode(&graphics, mode);
  }
  return graphics.SetMode(&graphics, graphics.Mode->Mode);
}

class GraphicsConsole : public Controller<Graphics> {
 public:
  static constexpr const CHAR16* kDriverName = u"Graphics Console Driver";

  using Controller::Controller;

  // The system console's handle carries the protocol too, but is no device.
  static bool Accepts(EFI_HANDLE controller, Graphics&) {
    return HasProtocol(controller, EFI_DEVICE_PATH_PROTOCOL::kGuid);
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    TRY(SetConfiguredResolution(Held()));
    if (!HoldsFirstTextMode()) return EFI_UNSUPPORTED;
    text_ = TRY(InstalledProtocols::Install(Handle(), {screen_.emplace(Held()).Interface()}));
    console::PreferSize({pcd::ReadPcd(kPcdConsoleColumns), pcd::ReadPcd(kPcdConsoleRows)});
    // Only the first screen gets this place.
    if (auto shared = InstalledProtocols::Install(console::OutputHandle(), {&Held()})) on_console_ = std::move(*shared);
    return {};
  }

  Result<void> Stop() {
    TRY(on_console_.Uninstall());
    return text_.Uninstall();
  }

  const CHAR16* Name(EFI_HANDLE /*child*/) const { return u"Graphics Console"; }

 private:
  bool HoldsFirstTextMode() const {
    const auto& picture = *Held().Mode->Info;
    return picture.HorizontalResolution >= console::kUsualModes[0].columns * Glyph::kWidth &&
           picture.VerticalResolution >= console::kUsualModes[0].rows * Glyph::kHeight;
  }

  std::optional<TextScreen> screen_;
  InstalledProtocols text_;
  InstalledProtocols on_console_;
};

}  // namespace

Result<void> InstallTextDriver(EFI_HANDLE image) { return InstallDriver<GraphicsConsole>(image); }

}  // namespace lumvo::firmware_core::devices::screen
