// Works out the areas of a form's display from the screen descriptor, the hot keys and the front page's banner labels.
#include "setup/presenter/layout.h"

#include "uefi/lumvo/form_extensions.h"

namespace lumvo::setup::presenter {
namespace {

constexpr int kPlainFooterRows = 4;
constexpr int kLeastRowsAboveFooter = 11;
constexpr int kLeastHelpWidth = 2;  // A character and the blank behind it.
constexpr int kLeastPageRows = 3;   // A line of help between two "More" lines.

void NoteLayoutOpcode(Layout& layout, Opcode opcode) {
  if (opcode.code() == EFI_IFR_FORM_SET_OP) {
    const EFI_GUID guid = opcode.As<EFI_IFR_FORM_SET>().Guid;
    layout.front_page |= guid == kFrontPageFormsGuid || opcode.HasClass(kFrontPageFormsGuid);
  }
  if (!opcode.HasGuid(kFormLabelGuid)) return;

  const auto label = opcode.As<FormLabelOpcode>();
  layout.front_page |= label.Extension == FormExtension::kSubclass && label.Number == kFrontPageSubclass;

  const auto banner = opcode.As<FormBannerOpcode>();
  if (layout.front_page && banner.Extension == FormExtension::kBanner && banner.Line < Layout::kBannerRows &&
      banner.Alignment <= BannerAlignment::kRight) {
    layout.banner[banner.Line][std::to_underlying(banner.Alignment)] = banner.Title;
  }
}

Result<ScreenArea> AreaOf(const EFI_SCREEN_DESCRIPTOR& screen, ScreenArea console) {
  if (std::cmp_greater(screen.RightColumn, console.right) || std::cmp_greater(screen.BottomRow, console.bottom) ||
      screen.LeftColumn >= screen.RightColumn || screen.TopRow >= screen.BottomRow) {
    return EFI_INVALID_PARAMETER;
  }
  return ScreenArea{static_cast<int>(screen.LeftColumn), static_cast<int>(screen.RightColumn),
                    static_cast<int>(screen.TopRow), static_cast<int>(screen.BottomRow)};
}

}  // namespace

Result<Layout> Layout::Of(const DisplayedForm& form, ScreenArea console) {
  Layout layout{.area = form.Screen == nullptr ? console : TRY(AreaOf(*form.Screen, console)),
                .footer_rows = HotKeysOf(form).Count() / kHotKeysPerRow + kPlainFooterRows,
                .modal = (form.Attribute & kFormModal) != 0};
  for (const DisplayedStatement& record : Statements(form.FormLevel)) NoteLayoutOpcode(layout, OpcodeOf(record));
  for (const DisplayedStatement& statement : Statements(form.Statements)) {
    NoteLayoutOpcode(layout, OpcodeOf(statement));
    for (const DisplayedStatement& nested : Statements(statement.Nested)) NoteLayoutOpcode(layout, OpcodeOf(nested));
  }
  if (layout.area.height() - layout.footer_rows < kLeastRowsAboveFooter || layout.help_width() < kLeastHelpWidth ||
      layout.page_rows() < kLeastPageRows) {
    return EFI_INVALID_PARAMETER;
  }
  return layout;
}

}  // namespace lumvo::setup::presenter
