// The text output protocol's members.
#include "firmware_core/devices/console/text_grid.h"

#include <algorithm>

#include "base/services/task_priority.h"

namespace lumvo::firmware_core::devices::console {

TextGrid::TextGrid(std::span<const GridSize> modes)
    : Implements({
          .Reset = Method<&TextGrid::Reset>,
          .OutputString = Method<&TextGrid::OutputString>,
          .TestString = Method<&TextGrid::TestString>,
          .QueryMode = Method<&TextGrid::QueryMode>,
          .SetMode = Method<&TextGrid::SetMode>,
          .SetAttribute = Method<&TextGrid::SetAttribute>,
          .ClearScreen = Method<&TextGrid::ClearScreen>,
          .SetCursorPosition = Method<&TextGrid::SetCursorPosition>,
          .EnableCursor = Method<&TextGrid::EnableCursor>,
          .Mode = &state_,
      }),
      modes_(modes),
      state_{.MaxMode = static_cast<int32_t>(modes.size()), .Attribute = kDefaultAttribute, .CursorVisible = true} {}

Result<void> TextGrid::Reset(bool /*extended_verification*/) {
  TRY(SetAttribute(kDefaultAttribute));
  return SetMode(0);
}

bool TextGrid::Accepts(CHAR16 c) const { return Text(u"\b\t\n\r").contains(c) || CanShow(c); }

void TextGrid::Put(CHAR16 c) {
  if (c == u'\b') {
    state_.CursorColumn = std::max(state_.CursorColumn - 1, 0);
  } else if (c == u'\r') {
    ReturnCarriage();
    state_.CursorColumn = 0;
  } else if (c == u'\n') {
    const bool scroll = std::cmp_equal(state_.CursorRow + 1, Size().rows);
    FeedLine(scroll);
    if (!scroll) ++state_.CursorRow;
  } else {
    Draw(c == u'\t' ? u' ' : c);
    if (std::cmp_less(++state_.CursorColumn, Size().columns)) return;
    Put(u'\r');
    Put(u'\n');
  }
}

EFI_STATUS TextGrid::OutputString(Text text) {
  const RaisedTpl priority(TPL_NOTIFY);
  EFI_STATUS status = EFI_SUCCESS;
  for (const CHAR16 c : text) {
    const bool known = Accepts(c);
    if (!known) status = EFI_WARN_UNKNOWN_GLYPH;
    if (known || c >= u' ') Put(known ? c : u'?');
  }
  TRY(Present());
  return status;
}

Result<void> TextGrid::TestString(Text text) const {
  return std::ranges::all_of(text, [this](CHAR16 c) { return Accepts(c); }) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

Result<void> TextGrid::QueryMode(size_t mode, size_t& columns, size_t& rows) const {
  if (mode >= modes_.size() || modes_[mode] == GridSize()) return EFI_UNSUPPORTED;
  columns = modes_[mode].columns;
  rows = modes_[mode].rows;
  return {};
}

Result<void> TextGrid::SetMode(size_t mode) {
  GridSize size;
  TRY(QueryMode(mode, size.columns, size.rows));
  const RaisedTpl priority(TPL_NOTIFY);
  state_.Mode = static_cast<int32_t>(mode);
  return ClearScreen();
}

Result<void> TextGrid::SetAttribute(size_t attribute) {
  if (attribute > EFI_TEXT_ATTR(EFI_WHITE, EFI_LIGHTGRAY)) return EFI_UNSUPPORTED;
  state_.Attribute = static_cast<int32_t>(attribute);
  return {};
}

Result<void> TextGrid::ClearScreen() {
  const RaisedTpl priority(TPL_NOTIFY);
  state_.CursorColumn = state_.CursorRow = 0;
  Clear();
  return Present();
}

Result<void> TextGrid::SetCursorPosition(size_t column, size_t row) {
  if (column >= Size().columns || row >= Size().rows) return EFI_UNSUPPORTED;
  const RaisedTpl priority(TPL_NOTIFY);
  state_.CursorColumn = static_cast<int32_t>(column);
  state_.CursorRow = static_cast<int32_t>(row);
  return Present();
}

Result<void> TextGrid::EnableCursor(bool visible) {
  const RaisedTpl priority(TPL_NOTIFY);
  state_.CursorVisible = visible;
  return Present();
}

}  // namespace lumvo::firmware_core::devices::console
