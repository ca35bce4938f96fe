// Installs the presenter's interface and the pop-up protocol, registers the browser's hot keys, and prepares each
// display.
#include "setup/presenter/presenter.h"

#include "base/containers/scope_exit.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "setup/presenter/browser_messages.h"
#include "setup/presenter/colors.h"
#include "setup/presenter/form_page.h"
#include "setup/presenter/frame.h"
#include "setup/presenter/popup.h"
#include "setup/presenter/texts.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::setup::presenter {
namespace {

// What carries over from one display to the next.
struct FormPresenterPrivate {
  InstalledProtocols protocols;
  std::optional<ScreenArea> area;  // Of the form that is on the screen.
  EFI_HII_HANDLE last_list = nullptr;
  EFI_GUID last_form_set{};
  SavedHighlight highlight;
  bool full_redraw = false;
};

constinit FormPresenterPrivate state;

ScreenArea DialogArea() { return state.area.value_or(WholeConsole()); }

void PrepareScreen(const Layout& layout, const DisplayedForm& form) {
  const ScreenArea area = layout.area;
  if (std::exchange(state.full_redraw, false) || layout.modal) {
    BlankScreenRows({0, area.right, 0, area.bottom - 1}, kClearedColor);
  }
  if (layout.modal) {
    BlankLastRow(layout);
    return;
  }
  DrawFrame(layout, form);
  if (form.HiiHandle != state.last_list || form.FormSetGuid != state.last_form_set) {
    BlankScreenRows({area.left, area.right, layout.menu_top(), layout.menu_bottom()}, kMenuColor);
  }
}

Result<void> DisplayFormPage(DisplayedForm& form, DisplayResult& result) {
  if (form.Status != BrowserStatus::kSuccess) {
    ShowBrowserStatus(DialogArea(), form, result);
    return {};
  }
  const Layout layout = TRY(Layout::Of(form, WholeConsole()));
  Menu menu = TRY(BuildMenu(form, layout));
  ShowCursor(false);
  PrepareScreen(layout, form);
  state.area = layout.area;
  state.last_list = form.HiiHandle;
  state.last_form_set = form.FormSetGuid;
  return FormPage(form, layout, std::move(menu), state.highlight, result).Run();
}

void LeaveFormPresenter() {
  SetTextColor(kConsoleColor);
  Ignore(SystemTable().ConOut->ClearScreen(SystemTable().ConOut));
  state.full_redraw = true;
}

Result<void> UnloadFormPresenter(EFI_HANDLE /*image*/) {
  TRY(state.protocols.Uninstall());
  UnloadTexts();
  return {};
}

constexpr FormPresenterInterface kPresenter{
    .DisplayFormPage = Function<&DisplayFormPage>,
    .LeaveFormPresenter = LeaveFormPresenter,
    .AskToSaveChanges = []() -> size_t { return AskToSaveChanges(DialogArea()); },
};

constexpr EFI_HII_POPUP_PROTOCOL kPopup{
    .Revision = EFI_HII_POPUP_PROTOCOL_REVISION,
    .CreatePopup = [](EFI_HII_POPUP_PROTOCOL*, auto... arguments) { return CreatePopup(arguments...).Status(); },
};

void RegisterHotKey(uint16_t scan_code, BrowserAction action, TextId help) {
  const auto* browser = FindProtocolInterface<BrowserExtrasInterface>();
  if (browser == nullptr) return;
  const EFI_INPUT_KEY key{scan_code, CHAR_NULL};
  // The browser keeps a copy; the presenter's own texts are fetched only once a form is shown.
  const String text = GetStringOrPlaceholder(help.table->Handle(), help.id);
  Ignore(browser->RegisterHotKey(&key, action, EFI_HII_DEFAULT_CLASS_STANDARD, text.CString()));
}

}  // namespace

Result<void> FormPresenterEntry() {
  ScopeExit unload_texts([] { UnloadTexts(); });
  TRY(LoadTexts());
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Function<&UnloadFormPresenter>;
  state.protocols = TRY(InstalledProtocols::Install(nullptr, {&kPresenter, &kPopup}));
  unload_texts.Cancel();

  RegisterHotKey(SCAN_F10, kBrowserSave, kSaveKeyHelp);
  RegisterHotKey(SCAN_F9, kBrowserLoadDefaults, kLoadDefaultsKeyHelp);
  return {};
}

}  // namespace lumvo::setup::presenter
