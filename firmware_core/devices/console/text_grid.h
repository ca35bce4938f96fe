// The text output protocol over a device that shows characters in a grid. The cursor, its wrapping and the checks are
// here; a terminal or a screen only draws.
#pragma once

#include "base/services/adapter.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::firmware_core::devices::console {

struct GridSize {
  bool operator==(const GridSize&) const = default;

  size_t columns = 0;  // 0 for a mode that the device cannot show.
  size_t rows = 0;
};

// The standard fixes the first two. Devices that agree on the others have them in common.
inline constexpr GridSize kUsualModes[] = {{80, 25}, {80, 50}, {100, 31}, {128, 40}};
inline constexpr int32_t kDefaultAttribute = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK);

// Every virtual method that draws is called at TPL_NOTIFY.
class TextGrid : public Implements<TextGrid, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "GRID"_signature;

 protected:
  // Starts in mode 0, without touching the device. The modes must outlive the grid.
  explicit TextGrid(std::span<const GridSize> modes);
  ~TextGrid() = default;

  const SIMPLE_TEXT_OUTPUT_MODE& State() const { return state_; }
  GridSize Size() const { return modes_[state_.Mode]; }

  virtual bool CanShow(CHAR16 c) const = 0;

  // These four act at the cursor and in the colours of State(), before the cursor moves on.
  virtual void Draw(CHAR16 c) = 0;
  virtual void ReturnCarriage() {}
  virtual void FeedLine(bool scroll) = 0;
  virtual void Clear() = 0;

  // Ends every call of the protocol: the device catches up with State().
  virtual Result<void> Present() = 0;

 private:
  Result<void> Reset(bool extended_verification);
  EFI_STATUS OutputString(Text text);
  Result<void> TestString(Text text) const;
  Result<void> QueryMode(size_t mode, size_t& columns, size_t& rows) const;
  Result<void> SetMode(size_t mode);
  Result<void> SetAttribute(size_t attribute);
  Result<void> ClearScreen();
  Result<void> SetCursorPosition(size_t column, size_t row);
  Result<void> EnableCursor(bool visible);

  bool Accepts(CHAR16 c) const;
  void Put(CHAR16 c);

  std::span<const GridSize> modes_;
  SIMPLE_TEXT_OUTPUT_MODE state_;
};

}  // namespace lumvo::firmware_core::devices::console
