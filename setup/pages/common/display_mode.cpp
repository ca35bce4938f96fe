// Notes the text size and resolution for setup and for a boot, and changes between them, restarting the text consoles.
#include "setup/pages/common/display_mode.h"

#include "base/memory/pool.h"
#include "base/services/protocol.h"
#include "pcd/client.h"
#include "uefi/protocol/graphics_output.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::setup::pages {
namespace {

constexpr uint32_t kSetupColumns = 80;
constexpr uint32_t kSetupRows = 25;

struct Console {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* text;
};

Result<Console> FindConsole() {
  const EFI_HANDLE handle = SystemTable().ConsoleOutHandle;
  return Console{TRY(ProtocolOn<EFI_GRAPHICS_OUTPUT_PROTOCOL>(handle)),
                 TRY(ProtocolOn<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(handle))};
}

struct Resolution {
  uint32_t horizontal;
  uint32_t vertical;
};

Result<Resolution> QueryResolution(EFI_GRAPHICS_OUTPUT_PROTOCOL& graphics, uint32_t mode) {
  size_t size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* raw = nullptr;
  TRY(graphics.QueryMode(&graphics, mode, &size, &raw));
  const auto information = Box<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>::Adopt(raw);
  return Resolution{information->HorizontalResolution, information->VerticalResolution};
}

bool HasTextSize(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& text, size_t mode, const ConsoleMode& wanted) {
  size_t columns = 0, rows = 0;
  return !EFI_ERROR(text.QueryMode(&text, mode, &columns, &rows)) && columns == wanted.columns && rows == wanted.rows;
}

Result<void> SetTextSize(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& text, const ConsoleMode& wanted) {
  if (HasTextSize(text, static_cast<size_t>(text.Mode->Mode), wanted)) return {};
  for (int32_t mode = 0; mode < text.Mode->MaxMode; ++mode) {
    if (!HasTextSize(text, static_cast<size_t>(mode), wanted)) continue;
    TRY(text.SetMode(&text, static_cast<size_t>(mode)));
    Ignore(pcd::WritePcd(kPcdConsoleColumns, wanted.columns));
    Ignore(pcd::WritePcd(kPcdConsoleRows, wanted.rows));
    return {};
  }
  return EFI_UNSUPPORTED;
}

// The text consoles are disconnected first, all of them, so that none is started on a half-changed screen.
void RestartTextConsoles() {
  const auto handles = HandlesWith(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::kGuid);
  if (!handles) return;
  for (const EFI_HANDLE handle : *handles) Ignore(BootServices().DisconnectController(handle, nullptr, nullptr));
  for (const EFI_HANDLE handle : *handles) Ignore(BootServices().ConnectController(handle, nullptr, nullptr, true));
}

}  // namespace

DisplayModeSet DisplayModeSet::Capture() {
  DisplayModeSet modes{.setup = {.rows = kSetupRows,
                                 .columns = kSetupColumns,
                                 .vertical_resolution = pcd::ReadPcd(kPcdSetupVerticalResolution),
                                 .horizontal_resolution = pcd::ReadPcd(kPcdSetupHorizontalResolution)}};
  if (const auto console = FindConsole()) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& information = *console->graphics->Mode->Info;
    modes.boot.horizontal_resolution = information.HorizontalResolution;
    modes.boot.vertical_resolution = information.VerticalResolution;
    size_t columns = 0, rows = 0;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& text = *console->text;
    if (!EFI_ERROR(text.QueryMode(&text, static_cast<size_t>(text.Mode->Mode), &columns, &rows))) {
      modes.boot.columns = static_cast<uint32_t>(columns);
      modes.boot.rows = static_cast<uint32_t>(rows);
    }
  }
  return modes;
}

Result<void> ApplyDisplayMode(const DisplayModeSet& modes, bool setup_mode) {
  const Console console = TRY(FindConsole());
  const ConsoleMode& wanted = setup_mode ? modes.setup : modes.boot;
  EFI_GRAPHICS_OUTPUT_PROTOCOL& graphics = *console.graphics;
  const auto has_wanted_resolution = [&](uint32_t mode) {
    const auto resolution = QueryResolution(graphics, mode);
    return resolution && resolution->horizontal == wanted.horizontal_resolution &&
           resolution->vertical == wanted.vertical_resolution;
  };
  bool changed = false;
  for (uint32_t mode = 0; mode < graphics.Mode->MaxMode && !changed; ++mode) {
    if (!has_wanted_resolution(mode)) continue;
    if (has_wanted_resolution(graphics.Mode->Mode)) return SetTextSize(*console.text, wanted);
    changed = !EFI_ERROR(graphics.SetMode(&graphics, mode));
  }
  if (!changed) return EFI_UNSUPPORTED;
  Ignore(pcd::WritePcd(kPcdConsoleHorizontalResolution, wanted.horizontal_resolution));
  Ignore(pcd::WritePcd(kPcdConsoleVerticalResolution, wanted.vertical_resolution));
  Ignore(pcd::WritePcd(kPcdConsoleColumns, wanted.columns));
  Ignore(pcd::WritePcd(kPcdConsoleRows, wanted.rows));
  RestartTextConsoles();
  return {};
}

}  // namespace lumvo::setup::pages
