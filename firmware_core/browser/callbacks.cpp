// Calls the driver's configuration access with a question's value, and carries string values in a string of the
// driver's list.
#include "firmware_core/browser/callbacks.h"

#include "base/containers/scope_exit.h"
#include "base/hii/package_list.h"
#include "base/services/protocol.h"

namespace lumvo::firmware_core::browser {

EFI_HII_REF TargetOf(Opcode reference) {
  const auto target = reference.As<EFI_IFR_REF4>();
  return {target.QuestionId, target.FormId, target.FormSetId, target.DevicePath};
}

// The protocol is looked up every time, since a callback may unload the driver.
Result<EFI_BROWSER_ACTION_REQUEST> DriverCallbacks::Send(EFI_BROWSER_ACTION action, const Item& item,
                                                         EFI_IFR_TYPE_VALUE* value) const {
  const auto access = ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(forms_.driver());
  if (!access || (*access)->Callback == nullptr || !item.statement->HasFlag(EFI_IFR_FLAG_CALLBACK)) {
    return EFI_UNSUPPORTED;
  }
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  TRY((*access)->Callback(*access, action, item.id(), item.statement->ValueType(), value, &request));
  return request;
}

Result<EFI_BROWSER_ACTION_REQUEST> DriverCallbacks::Call(EFI_BROWSER_ACTION action, const Item& item,
                                                         MutableBytes value) {
  if (!item.statement->HasFlag(EFI_IFR_FLAG_CALLBACK)) return EFI_UNSUPPORTED;
  if (item.statement->ValueType() == EFI_IFR_TYPE_STRING) return SendText(action, item, value);

  // An ordered list's elements stand in the place of the union, and may be longer.
  Buffer passed = TRY(Buffer::OfSize(std::max(value.size(), sizeof(EFI_IFR_TYPE_VALUE))));
  MemoryMove(passed, value);
  const auto request = TRY(Send(action, item, reinterpret_cast<EFI_IFR_TYPE_VALUE*>(passed.data())));
  CopyZeroExtended(value, passed);
  return request;
}

Result<EFI_BROWSER_ACTION_REQUEST> DriverCallbacks::SendText(EFI_BROWSER_ACTION action, const Item& item,
                                                             MutableBytes value) {
  const bool secret = item.code() == EFI_IFR_PASSWORD_OP;
  String text = TRY(String::FromBytes(value));
  const ScopeExit forget([&] {
    MemoryZero(MutableBytesOf(text));
    if (secret) BlankCarrier();
  });
  EFI_IFR_TYPE_VALUE passed{};
  passed.string = TRY(Carry(text));
  const auto request = TRY(Send(action, item, &passed));
  if (!secret) {
    if (const auto returned = FetchHiiString(forms_.list(), passed.string)) CopyZeroExtended(value, BytesOf(*returned));
  }
  return request;
}

// The driver may have replaced its strings, and the carrier with them.
Result<EFI_STRING_ID> DriverCallbacks::Carry(TerminatedText text) {
  if (carrier_ == 0 || !StoreHiiString(forms_.list(), carrier_, text)) {
    carrier_ = TRY(StoreHiiString(forms_.list(), 0, text));
  }
  return carrier_;
}

void DriverCallbacks::BlankCarrier() const {
  if (carrier_ != 0) Ignore(StoreHiiString(forms_.list(), carrier_, u""));
}

Result<EFI_BROWSER_ACTION_REQUEST> DriverCallbacks::Tell(EFI_BROWSER_ACTION action, Item& item) {
  if (!item.statement->HasFlag(EFI_IFR_FLAG_CALLBACK)) return EFI_UNSUPPORTED;
  const EFI_HII_REF target = TargetOf(item.statement->opcode);
  Buffer value = TRY(Buffer::CopyOf(item.code() == EFI_IFR_REF_OP ? BytesOf(target) : item.Value()));
  return Call(action, item, value);
}

Result<void> DriverCallbacks::Retrieve(Item& item) {
  item.retrieved = true;
  Buffer value = TRY(Buffer::CopyOf(item.Value()));
  const Buffer offered = TRY(Buffer::CopyOf(value));
  TRY(Call(EFI_BROWSER_ACTION_RETRIEVE, item, value));
  if (BytesEqual(value, offered) || item.IsEdited()) return {};
  MemoryMove(item.Value(), value);
  if (item.store != nullptr) MemoryMove(item.store->saved().subspan(item.statement->Range().offset), value);
  return {};
}

Result<void> DriverCallbacks::CheckPassword(const Item& item, const CHAR16* password) {
  const ScopeExit forget([&] { BlankCarrier(); });
  EFI_IFR_TYPE_VALUE passed{};
  if (password != nullptr) passed.string = TRY(Carry(password));
  return Send(EFI_BROWSER_ACTION_CHANGING, item, &passed).Status();
}

}  // namespace lumvo::firmware_core::browser
