// Walks the user through forms and form sets: shows a form, follows links, and keeps the history that leaving goes back
// along.
#include "firmware_core/browser/session.h"

#include "base/containers/scope_exit.h"
#include "base/device_path/device_path.h"
#include "base/hii/config_routing.h"
#include "base/hii/package_list.h"
#include "firmware_core/browser/clock_questions.h"
#include "uefi/protocol/device_path_text.h"

namespace lumvo::firmware_core::browser {
namespace {

constinit Session* innermost = nullptr;

bool HasFormSet(EFI_HII_HANDLE list, const EFI_GUID& guid) {
  const auto registered = RegisteredForms::Of(list);
  return registered && registered->Find(guid) != nullptr;
}

Result<DevicePath> PathFromText(TerminatedText text) {
  const auto* converter = TRY(LocateProtocol<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>());
  EFI_DEVICE_PATH_PROTOCOL* path = converter->ConvertTextToDevicePath(text.CString());
  if (path == nullptr) return EFI_INVALID_PARAMETER;
  return DevicePath::Adopt(path);
}

// The empty path stands for any.
bool IsOnPath(EFI_HII_HANDLE list, DevicePathView path) {
  return path.empty() || BytesEqual(ConfigPathOf(DriverOfPackageList(list).value_or(nullptr)), path.AsBytes());
}

}  // namespace

Result<void> Session::Run(Place start) {
  Session* outer = std::exchange(innermost, this);
  const ScopeExit unnest([&] { innermost = outer; });

  TRY(Enter(start));
  const ScopeExit leave([&] {
    CloseForm();
    if (const auto presenter = Presenter()) (*presenter)->LeaveFormPresenter();
  });
  while (!history_.empty()) TRY(ShowForm());
  return {};
}

// A callback may have taken away the form, or the whole driver.
Result<void> Session::ShowForm() {
  if (const auto read = forms_->ReadAgain(); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read.error();
    return LeaveFormSet();
  }
  const Form* form = forms_->FindForm(here().form);
  if (form == nullptr) {
    ShowStatus(BrowserStatus::kFormNotFound);
    return LeaveFormSet();
  }
  for (Item& item : forms_->ItemsOf(*form)) {
    if (IsClockQuestion(item)) ReadClock(item);
    if (!item.retrieved) Ignore(driver_->Retrieve(item));
  }
  return Display(*form);
}

Result<void> Session::Display(const Form& form) {
  DisplayRecords records(screen_);
  TRY(records.Fill(*forms_, form, HighlightedItem(form), CheckPassword));

  // A value that still has this type afterwards was not set.
  DisplayResult result{.Value = {.Type = EFI_IFR_TYPE_OTHER}};
  result.Value.Value.string = driver_->carrier();
  FormPresenterInterface* presenter = TRY(Presenter());
  displayed_ = &records;
  const EFI_STATUS status = presenter->DisplayFormPage(&records.form(), &result);
  displayed_ = nullptr;
  Buffer returned = Buffer::Adopt(result.Value.Buffer, result.Value.BufferLength);
  const ScopeExit wipe([&] { MemoryZero(returned); });
  Item* item = records.ItemOf(result.Statement);
  // The presenter leaves a typed text in a string of the list, where a password must not stay, even after a failure.
  if (item != nullptr && item->statement->ValueType() == EFI_IFR_TYPE_STRING && result.Value.Buffer != nullptr) {
    driver_->carrier() = result.Value.Value.string;
    if (item->code() == EFI_IFR_PASSWORD_OP) driver_->BlankCarrier();
  }
  TRY(status);

  if (item != nullptr) {
    here().question = item->id();
    here().position = item - forms_->ItemsOf(form).data();
  }
  if (result.Action != 0) return CarryOut(result.Action, result.DefaultId);
  return item == nullptr ? Result<void>() : Choose(*item, result.Value);
}

Item* Session::HighlightedItem(const Form& form) {
  const std::span<Item> items = forms_->ItemsOf(form);
  for (size_t position = 0; position < items.size(); ++position) {
    const bool same_question = items[position].id() == here().question;
    if (same_question && (here().question != 0 || here().position == position)) return &items[position];
  }
  return nullptr;
}

EFI_STATUS Session::CheckPassword(DisplayedForm* /*form*/, DisplayedStatement* statement, const CHAR16* password) {
  const Item* item = innermost->displayed_->ItemOf(statement);
  return item == nullptr ? EFI_INVALID_PARAMETER : innermost->driver_->CheckPassword(*item, password).Status();
}

BrowserAction Session::ShowStatus(BrowserStatus status) {
  DisplayRecords records(screen_);
  records.form().Status = status;
  DisplayResult result{};
  if (const auto presenter = Presenter()) Ignore((*presenter)->DisplayFormPage(&records.form(), &result));
  return result.Action;
}

void Session::Announce(EFI_BROWSER_ACTION action) {
  const Form* form = forms_->FindForm(here().form);
  if (form == nullptr) return;
  for (Item& item : forms_->ItemsOf(*form)) Ignore(driver_->Tell(action, item));
}

void Session::CloseForm() {
  if (std::exchange(form_is_open_, false)) Announce(EFI_BROWSER_ACTION_FORM_CLOSE);
}

// A place that the user has come through is returned to, so that leaving never goes in circles.
Result<void> Session::Enter(Place place, Box<OpenFormSet> other_set) {
  if (!forms_ && !other_set) other_set = TRY(OpenFormSet::Open(place.list, place.form_set));
  const Form* form = (other_set ? other_set : forms_)->FindForm(place.form);
  if (form == nullptr) return EFI_NOT_FOUND;
  place.form = form->id;

  CloseForm();
  const Place* earlier =
      history_.FindIf([&](const Place& past) { return past.IsInFormSetOf(place) && past.form == place.form; });
  if (earlier == nullptr) {
    TRY(history_.Append(place));
  } else {
    history_.Truncate(earlier - history_.begin() + 1);
    if (place.question != 0) here() = place;
  }

  const bool enters_set = static_cast<bool>(other_set);
  if (enters_set) forms_ = std::move(other_set);
  driver_.emplace(*forms_);
  Ignore(forms_->ReadAgain());
  form_is_open_ = true;
  Announce(EFI_BROWSER_ACTION_FORM_OPEN);
  // A driver that brings its settings up to date as its first form opens has made no edit.
  if (enters_set && forms_->HasChanges()) Ignore(forms_->LoadStores());

  Ignore(forms_->ReadAgain());
  if (const Form* opened = forms_->FindForm(place.form)) forms_->ResetOwnValues(*opened);
  return {};
}

// EFI_INVALID_PARAMETER for a device path that cannot be read.
Result<Place> Session::Resolve(const EFI_HII_REF& target) {
  const EFI_GUID form_set = target.FormSetGuid;
  Place place{here().list, form_set == EFI_GUID{} ? here().form_set : form_set, target.FormId, target.QuestionId};
  if (form_set == EFI_GUID{} && target.FormId == 0) place.form = here().form;

  DevicePath path;
  if (target.DevicePath != 0) {
    const auto text = FetchHiiString(place.list, target.DevicePath);
    if (!text) return EFI_INVALID_PARAMETER;
    if (!text->empty()) path = TRY(PathFromText(*text));
  }
  if (path.View().empty() && (place.IsInFormSetOf(here()) || HasFormSet(place.list, place.form_set))) return place;
  const Vector<EFI_HII_HANDLE> lists = TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS));
  for (const EFI_HII_HANDLE list : lists) {
    place.list = list;
    if (IsOnPath(list, path) && HasFormSet(list, place.form_set)) return place;
  }
  return EFI_NOT_FOUND;
}

Result<void> Session::Follow(const EFI_HII_REF& target) {
  const auto refuse = [&](BrowserStatus status) {
    ShowStatus(status);
    return Result<void>();
  };
  const auto place = Resolve(target);
  if (!place) {
    return refuse(place.error() == EFI_INVALID_PARAMETER ? BrowserStatus::kBadDevicePath
                                                         : BrowserStatus::kFormNotFound);
  }
  Box<OpenFormSet> other_set;
  if (!place->IsInFormSetOf(here())) {
    if (!TRY(SettleChanges())) return {};
    other_set = OpenFormSet::Open(place->list, place->form_set).value_or(nullptr);
    if (!other_set) return refuse(BrowserStatus::kOtherError);
  }
  OpenFormSet* set = other_set ? other_set.Get() : forms_.Get();
  const Form* form = set->FindForm(place->form);
  if (form == nullptr) return refuse(BrowserStatus::kFormNotFound);
  if (set->Evaluate(form->condition) == OpenFormSet::Visibility::kSuppressed)
    return refuse(BrowserStatus::kFormSuppressed);
  return Enter(*place, std::move(other_set));
}

Result<void> Session::LeaveForm() {
  const bool stays_in_set = history_.size() > 1 && history_[history_.size() - 2].IsInFormSetOf(here());
  if (!stays_in_set) return TRY(SettleChanges()) ? LeaveFormSet() : Result<void>();
  CloseForm();
  history_.PopBack();
  return GoBack();
}

// Its edits go with it, unless a call further out has it open too.
Result<void> Session::LeaveFormSet() {
  CloseForm();
  for (const Place left = here(); !history_.empty() && here().IsInFormSetOf(left);) history_.PopBack();
  return GoBack();
}

// To the last place of the history that still exists.
Result<void> Session::GoBack() {
  for (; !history_.empty(); history_.PopBack()) {
    if (forms_ && (forms_->list() != here().list || forms_->forms().Guid() != here().form_set)) {
      driver_.reset();
      forms_.Reset();
    }
    if (const auto entered = Enter(here()); entered || entered.error() == EFI_OUT_OF_RESOURCES) return entered;
  }
  return {};
}

}  // namespace lumvo::firmware_core::browser
