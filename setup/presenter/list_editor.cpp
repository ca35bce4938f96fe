// The pop-up list in which a one-of's option is chosen and an ordered list is rearranged.
#include "setup/presenter/colors.h"
#include "setup/presenter/editors.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/values.h"

namespace lumvo::setup::presenter {
namespace {

constexpr int kBorders = 2;
constexpr int kPadding = 5;
constexpr Text kEllipsis = u"...";

using Options = Vector<const DisplayedOption*>;

class OptionList {
 public:
  OptionList(const Edit& edit, Options options, int selected)
      : edit_(edit), options_(std::move(options)), selected_(selected), box_(PlaceBox()) {}

  const Options& options() const { return options_; }
  const DisplayedOption& selected() const { return *options_[selected_]; }

  // Until Enter.
  Result<void> Run() {
    const SavedConsoleMode saved;
    const bool ordered = edit_.opcode().code() == EFI_IFR_ORDERED_LIST_OP;
    for (int drawn_first = -1, previous = 0;;) {
      first_ = std::clamp(first_, selected_ - rows() + 1, selected_);
      if (std::exchange(drawn_first, first_) != first_) {
        Draw();
      } else {
        DrawEntry(previous);
        DrawEntry(selected_);
      }
      previous = selected_;

      const EFI_INPUT_KEY key = AwaitKey();
      if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) return {};
      if (key.ScanCode == SCAN_ESC) return EFI_DEVICE_ERROR;
      const bool carries = ordered && (key.UnicodeChar == u'+' || key.UnicodeChar == u'-');
      if (key.ScanCode == SCAN_UP || (carries && key.UnicodeChar == u'+')) selected_ = std::max(selected_ - 1, 0);
      if (key.ScanCode == SCAN_DOWN || (carries && key.UnicodeChar == u'-'))
        selected_ = std::min(selected_ + 1, count() - 1);
      if (carries) std::swap(options_[previous], options_[selected_]);
    }
  }

 private:
  int count() const { return static_cast<int>(options_.size()); }
  int rows() const { return box_.height() - kBorders; }

  String TextOf(const DisplayedOption& option) const {
    return GetStringOrPlaceholder(edit_.form.HiiHandle, OpcodeOf(option).As<EFI_IFR_ONE_OF_OPTION>().Option);
  }

  ScreenArea PlaceBox() const {
    const Layout& layout = edit_.layout;
    int longest = 0;
    for (const DisplayedOption* option : options_) longest = std::max(longest, MeasureDisplayWidth(TextOf(*option)));
    const int width = std::min(longest + kPadding + kBorders, layout.area.width());
    const int height = std::min(count(), layout.page_rows()) + kBorders;
    const int left = layout.area.left + (layout.area.width() - width) / 2;
    const int top = layout.menu_top() + (layout.page_rows() + kBorders - height) / 2;
    return {left, left + width, top, top + height};
  }

  void Draw() const {
    SetTextColor(kPopupColor);
    DrawBorder(box_);
    const int middle = (box_.left + box_.right - 1) / 2;
    if (first_ > 0) PutCharAt({middle, box_.top}, GEOMETRICSHAPE_UP_TRIANGLE);
    if (first_ + rows() < count()) PutCharAt({middle, box_.bottom - 1}, GEOMETRICSHAPE_DOWN_TRIANGLE);
    for (int entry = first_; entry < first_ + rows(); ++entry) DrawEntry(entry);
  }

  void DrawEntry(int entry) const {
    const int width = box_.width() - kBorders;
    const String text = TextOf(*options_[entry]);
    const bool cut = MeasureDisplayWidth(text) > width - 1;
    SetTextColor(kPopupColor);
    ScreenPoint point = PutBlanksAt({box_.left + 1, box_.top + 1 + entry - first_}, 1);
    if (entry == selected_) SetTextColor(kSelectedEntryColor);
    point = cut ? PutStringAt(PutStringAt(point, ClipToWidth(text, width - kPadding)), kEllipsis)
                : PutStringAt(point, text);
    SetTextColor(kPopupColor);
    PutBlanksAt(point, box_.right - 1 - point.column);
  }

  const Edit& edit_;
  Options options_;
  int selected_;
  int first_ = 0;
  ScreenArea box_;
};

Result<void> EditOneOf(const Edit& edit) {
  const DisplayedOption* current = FindOptionByValue(edit.statement, edit.statement.Value, edit.form.HiiHandle);
  Options options;
  int selected = 0;
  for (const DisplayedOption& option : OptionsOf(edit.statement)) {
    if (&option == current) selected = static_cast<int>(options.size());
    TRY(options.Append(&option));
  }
  OptionList list(edit, std::move(options), selected);
  TRY(list.Run());
  if (&list.selected() == current) return EFI_DEVICE_ERROR;
  ReturnOption(edit.result, list.selected());
  return {};
}

Result<void> EditOrderedList(const Edit& edit) {
  const OrderedList elements(edit.statement);
  Options options = TRY(elements.ListedOptions());
  if (options.empty()) return EFI_NOT_FOUND;
  const Buffer old_order = TRY(elements.Encode(options));
  OptionList list(edit, std::move(options), 0);
  TRY(list.Run());
  Buffer new_order = TRY(elements.Encode(list.options()));
  if (BytesEqual(new_order, old_order)) return EFI_DEVICE_ERROR;
  ReturnBuffer(edit.result, edit.statement, std::move(new_order));
  return {};
}

}  // namespace

Result<void> EditOneOfOrOrderedList(const Edit& edit) {
  if (OptionsOf(edit.statement).empty()) return {};
  return edit.opcode().code() == EFI_IFR_ONE_OF_OP ? EditOneOf(edit) : EditOrderedList(edit);
}

}  // namespace lumvo::setup::presenter
