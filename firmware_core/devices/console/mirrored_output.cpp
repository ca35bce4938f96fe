// Repeating each call on every device.
#include "firmware_core/devices/console/mirrored_output.h"

#include "base/services/task_priority.h"

namespace lumvo::firmware_core::devices::console {
namespace {

using Device = MirroredOutput::Device;

GridSize SizeOn(Device& device, size_t mode) {
  GridSize size;
  return EFI_ERROR(device.QueryMode(&device, mode, &size.columns, &size.rows)) ? GridSize() : size;
}

Result<size_t> ModeOfSize(Device& device, GridSize size) {
  for (size_t mode = 0; std::cmp_less(mode, device.Mode->MaxMode); ++mode) {
    if (SizeOn(device, mode) == size) return mode;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS SetSize(Device& device, GridSize size) { return device.SetMode(&device, TRY(ModeOfSize(device, size))); }

}  // namespace

void MirroredOutput::Prepare() {
  *Interface() = {
      .Reset = Method<&MirroredOutput::Reset>,
      .OutputString = Method<&MirroredOutput::OutputString>,
      .TestString = Method<&MirroredOutput::TestString>,
      .QueryMode = Method<&MirroredOutput::QueryMode>,
      .SetMode = Method<&MirroredOutput::SetMode>,
      .SetAttribute = Method<&MirroredOutput::SetAttribute>,
      .ClearScreen = Method<&MirroredOutput::ClearScreen>,
      .SetCursorPosition = Method<&MirroredOutput::SetCursorPosition>,
      .EnableCursor = Method<&MirroredOutput::EnableCursor>,
      .Mode = &state_,
  };
}

// Gives the gravest answer.
EFI_STATUS MirroredOutput::OnEachDevice(auto call) {
  const RaisedTpl priority(TPL_NOTIFY);
  EFI_STATUS gravest = EFI_SUCCESS;
  for (Device* device : devices_) gravest = std::max(gravest, call(device));
  if (!devices_.empty()) {
    state_.CursorColumn = devices_.front()->Mode->CursorColumn;
    state_.CursorRow = devices_.front()->Mode->CursorRow;
  }
  return gravest;
}

Result<void> MirroredOutput::Add(Device& device) {
  const RaisedTpl priority(TPL_NOTIFY);
  if (!ModeOfSize(device, size_)) TRY(SetMode(0));
  TRY(device.SetAttribute(&device, state_.Attribute));
  if (SizeOn(device, device.Mode->Mode) != size_) TRY(SetSize(device, size_));
  Ignore(device.EnableCursor(&device, state_.CursorVisible));
  if (!devices_.empty()) Ignore(device.SetCursorPosition(&device, state_.CursorColumn, state_.CursorRow));
  TRY(devices_.Append(&device));
  RenumberModes();
  return OnEachDevice([](Device*) { return EFI_SUCCESS; });
}

void MirroredOutput::Remove(Device& device) {
  const RaisedTpl priority(TPL_NOTIFY);
  devices_.EraseIf([&](const Device* known) { return known == &device; });
  RenumberModes();
}

void MirroredOutput::PreferSize(GridSize size) {
  if (size == size_ || devices_.empty()) return;
  if (const auto mode = ModeOfSize(*devices_.front(), size)) Ignore(SetMode(*mode));
}

// Without devices the numbers stand, so that the size is still there for the next one.
void MirroredOutput::RenumberModes() {
  if (devices_.empty()) return;
  state_.Mode = static_cast<int32_t>(ModeOfSize(*devices_.front(), size_).value_or(0));
  state_.MaxMode = devices_.front()->Mode->MaxMode;
  while (state_.MaxMode > 1 && SizeOfMode(state_.MaxMode - 1) == GridSize()) --state_.MaxMode;
}

GridSize MirroredOutput::SizeOfMode(size_t mode) const {
  if (std::cmp_equal(mode, state_.Mode)) return size_;
  if (devices_.empty()) return mode == 0 ? kUsualModes[0] : GridSize();
  const GridSize size = SizeOn(*devices_.front(), mode);
  const bool common =
      std::ranges::all_of(devices_, [&](Device* device) { return ModeOfSize(*device, size).has_value(); });
  return common ? size : GridSize();
}

Result<void> MirroredOutput::Reset(bool /*extended_verification*/) {
  TRY(SetAttribute(kDefaultAttribute));
  return SetMode(0);
}

EFI_STATUS MirroredOutput::OutputString(TerminatedText text) {
  return OnEachDevice([&](Device* device) { return device->OutputString(device, text.CString()); });
}

EFI_STATUS MirroredOutput::TestString(TerminatedText text) {
  return OnEachDevice([&](Device* device) { return device->TestString(device, text.CString()); });
}

Result<void> MirroredOutput::QueryMode(size_t mode, size_t& columns, size_t& rows) const {
  const GridSize size = SizeOfMode(mode);
  if (size == GridSize()) return EFI_UNSUPPORTED;
  columns = size.columns;
  rows = size.rows;
  return {};
}

Result<void> MirroredOutput::SetMode(size_t mode) {
  TRY(QueryMode(mode, size_.columns, size_.rows));
  state_.Mode = static_cast<int32_t>(mode);
  return OnEachDevice([&](Device* device) { return SetSize(*device, size_); });
}

EFI_STATUS MirroredOutput::SetAttribute(size_t attribute) {
  TRY(OnEachDevice([&](Device* device) { return device->SetAttribute(device, attribute); }));
  state_.Attribute = static_cast<int32_t>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS MirroredOutput::ClearScreen() {
  return OnEachDevice([](Device* device) { return device->ClearScreen(device); });
}

EFI_STATUS MirroredOutput::SetCursorPosition(size_t column, size_t row) {
  return OnEachDevice([&](Device* device) { return device->SetCursorPosition(device, column, row); });
}

EFI_STATUS MirroredOutput::EnableCursor(bool visible) {
  state_.CursorVisible = visible;
  return OnEachDevice([&](Device* device) { return device->EnableCursor(device, visible); });
}

}  // namespace lumvo::firmware_core::devices::console
