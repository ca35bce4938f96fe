// The half of a session that takes new values from the user, and saves or discards them.
#include "base/containers/scope_exit.h"
#include "base/image/image.h"
#include "firmware_core/browser/clock_questions.h"
#include "firmware_core/browser/session.h"

namespace lumvo::firmware_core::browser {
namespace {

constinit bool reset_required = false;

// Whether the new value mends one that the presenter cannot show; a veto would then keep the user there for ever.
bool IsRepair(OpenFormSet& forms, Item& item, Bytes new_value) {
  if (item.code() == EFI_IFR_ORDERED_LIST_OP) {
    return !std::is_permutation(new_value.begin(), new_value.end(), item.Value().begin());
  }
  if (item.code() != EFI_IFR_ONE_OF_OP) return false;
  const auto value = LoadZeroExtended<uint64_t>(item.Value());
  return item.statement->options.FindIf([&](const Option& option) {
    return option.Number() == value && IsOffered(forms, *item.statement, option);
  }) == nullptr;
}

bool IsSameValue(Item& item, Bytes value) {
  if (item.code() != EFI_IFR_STRING_OP) return BytesEqual(item.Value(), value);
  const auto old_text = String::FromBytes(item.Value());
  const auto new_text = String::FromBytes(value);
  return old_text && new_text && *old_text == *new_text;
}

}  // namespace

bool IsResetRequired() { return reset_required; }

Result<void> Session::CarryOut(BrowserAction action, EFI_DEFAULT_ID default_id) {
  if (action == kBrowserLeaveForm) return LeaveForm();
  if ((action & kBrowserDiscard) != 0) forms_->DiscardChanges();
  if ((action & kBrowserLoadDefaults) != 0) forms_->LoadDefaults(default_id);
  if ((action & kBrowserSave) != 0 && !TRY(Submit())) return {};
  if ((action & kBrowserReset) != 0) RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  if ((action & kBrowserExit) != 0 && TRY(SettleChanges())) return LeaveFormSet();
  return {};
}

Result<void> Session::Choose(Item& item, const StatementValue& value) {
  const Opcode opcode = item.statement->opcode;
  if (item.code() == EFI_IFR_RESET_BUTTON_OP) {
    return CarryOut(kBrowserLoadDefaults, opcode.As<EFI_IFR_RESET_BUTTON>().DefaultId);
  }
  if (item.code() == EFI_IFR_REF_OP) {
    EFI_HII_REF target = TargetOf(opcode);
    return Change(item, MutableBytesOf(target));
  }
  if (item.code() == EFI_IFR_ACTION_OP) return Change(item, {});

  const uint8_t type = item.statement->ValueType();
  const bool in_buffer = type == EFI_IFR_TYPE_STRING || type == EFI_IFR_TYPE_BUFFER;
  if (item.Value().empty() || (in_buffer ? value.Buffer == nullptr : value.Type == EFI_IFR_TYPE_OTHER)) return {};

  Buffer bytes = TRY(Buffer::OfSize(item.Value().size()));
  const ScopeExit wipe([&] { MemoryZero(bytes); });
  CopyZeroExtended(bytes, in_buffer ? BytesAt(value.Buffer, value.BufferLength) : BytesOf(value.Value));
  if (item.code() != EFI_IFR_PASSWORD_OP && IsSameValue(item, bytes)) return {};
  return Change(item, bytes);
}

Result<void> Session::Change(Item& item, MutableBytes value) {
  const EFI_QUESTION_ID id = item.id();
  const bool is_reference = item.code() == EFI_IFR_REF_OP;
  const bool is_repair = IsRepair(*forms_, item, value);
  const EFI_STATUS verdict = driver_->Call(EFI_BROWSER_ACTION_CHANGING, item, value).Status();
  if (EFI_ERROR(verdict) && verdict != EFI_UNSUPPORTED && !is_repair) return {};

  if (IsClockQuestion(item) && !WriteClock(item, value)) return {};
  if (!is_reference && item.code() != EFI_IFR_PASSWORD_OP) MemoryMove(item.Value(), value);
  reset_required |= item.store == nullptr && item.statement->HasFlag(EFI_IFR_FLAG_RESET_REQUIRED);

  const auto updated = forms_->ReadAgain();
  if (!updated) return {};
  const Item* changed = *updated ? forms_->FindQuestion(id) : &item;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (changed != nullptr) request = driver_->Call(EFI_BROWSER_ACTION_CHANGED, *changed, value).value_or(request);
  if (!forms_->ReadAgain()) return {};

  const size_t depth = history_.size();
  const EFI_FORM_ID form = here().form;
  TRY(Grant(request));
  if (!is_reference || history_.size() != depth || here().form != form) return {};
  return Follow(Load<EFI_HII_REF>(value));
}

Result<void> Session::Grant(EFI_BROWSER_ACTION_REQUEST request) {
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET: reset_required = true; [[fallthrough]];
    case EFI_BROWSER_ACTION_REQUEST_EXIT: return CarryOut(kBrowserDiscard | kBrowserExit, 0);
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT: return CarryOut(kBrowserSave | kBrowserExit, 0);
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT: return TRY(Submit()) ? LeaveForm() : Result<void>();
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT: forms_->DiscardChanges(); return LeaveForm();
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY: return CarryOut(kBrowserSave, 0);
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD: return CarryOut(kBrowserDiscard, 0);
    case EFI_BROWSER_ACTION_REQUEST_RECONNECT: return Reconnect();
    default: return {};
  }
}

// Says whether no edits are left. If some are, the user has chosen to go to the first of them.
Result<bool> Session::Submit() {
  if (!forms_->HasChanges()) return true;
  Vector<Item*> edited;
  for (Item& item : forms_->items()) {
    if (item.IsEdited()) TRY(edited.Append(&item));
  }
  forms_->SubmitChanges();
  const bool failed = forms_->HasChanges();

  std::optional<Place> refused;
  for (Item* item : edited) {
    if (!item->IsEdited()) {
      reset_required |= item->statement->HasFlag(EFI_IFR_FLAG_RESET_REQUIRED);
      Ignore(driver_->Tell(EFI_BROWSER_ACTION_SUBMITTED, *item));
    } else if (!refused) {
      refused = Place{here().list, here().form_set, item->form->id, item->id()};
    }
  }
  if (!failed) return true;

  if (ShowStatus(BrowserStatus::kSaveFailed) == kBrowserDiscard) {
    forms_->DiscardChanges();
    return true;
  }
  if (refused && refused->form == here().form) here() = *refused;
  if (refused && refused->form != here().form) TRY(Enter(*refused));
  return false;
}

// Says whether the form set may be left.
Result<bool> Session::SettleChanges() {
  if (!forms_->HasChanges()) return true;
  const size_t answer = TRY(Presenter())->AskToSaveChanges();
  if (answer == kBrowserSave) return Submit();
  if (answer == kBrowserDiscard) forms_->DiscardChanges();
  return answer == kBrowserDiscard;
}

Result<void> Session::Reconnect() {
  if (!forms_->HasChanges()) {
    ShowStatus(BrowserStatus::kReconnectRequired);
  } else if (ShowStatus(BrowserStatus::kReconnectAfterChanges) == kBrowserDiscard) {
    forms_->DiscardChanges();
  } else if (!TRY(Submit())) {
    return {};
  }
  CloseForm();
  const EFI_HANDLE controller = forms_->driver();
  if (EFI_ERROR(BootServices().DisconnectController(controller, nullptr, nullptr)) ||
      EFI_ERROR(BootServices().ConnectController(controller, nullptr, nullptr, true))) {
    ShowStatus(BrowserStatus::kReconnectFailed);
  }
  return LeaveFormSet();
}

}  // namespace lumvo::firmware_core::browser
