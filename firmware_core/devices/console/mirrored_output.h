// The system table's console output: the same text on every output device, in the modes that all of them have.
#pragma once

#include "base/containers/vector.h"
#include "firmware_core/devices/console/text_grid.h"

namespace lumvo::firmware_core::devices::console {

// With no device, output goes nowhere and succeeds.
class MirroredOutput final : public Implements<MirroredOutput, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "MIRR"_signature;
  using Device = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

  constexpr MirroredOutput() : Implements({}) {}

  void Prepare();
  Result<void> Add(Device& device);
  void Remove(Device& device);
  void PreferSize(GridSize size);

 private:
  Result<void> Reset(bool extended_verification);
  EFI_STATUS OutputString(TerminatedText text);
  EFI_STATUS TestString(TerminatedText text);
  Result<void> QueryMode(size_t mode, size_t& columns, size_t& rows) const;
  Result<void> SetMode(size_t mode);
  EFI_STATUS SetAttribute(size_t attribute);
  EFI_STATUS ClearScreen();
  EFI_STATUS SetCursorPosition(size_t column, size_t row);
  EFI_STATUS EnableCursor(bool visible);

  EFI_STATUS OnEachDevice(auto call);
  GridSize SizeOfMode(size_t mode) const;
  void RenumberModes();

  Vector<Device*> devices_;  // The first one gives the modes their numbers, and the cursor its place.
  GridSize size_ = kUsualModes[0];
  SIMPLE_TEXT_OUTPUT_MODE state_{.MaxMode = 1, .Attribute = kDefaultAttribute, .CursorVisible = true};
};

}  // namespace lumvo::firmware_core::devices::console
