// What the form browser and the form presenter exchange. The browser lays out all records and owns them; they outlive
// one DisplayFormPage call, during which the presenter may change values and reorder options.
#pragma once

#include "uefi/hii/forms.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/types.h"

// What the user asks of the browser, as bits.
using BrowserAction = uint32_t;
inline constexpr BrowserAction kBrowserDiscard = 0x01;
inline constexpr BrowserAction kBrowserLoadDefaults = 0x02;
inline constexpr BrowserAction kBrowserSave = 0x04;
inline constexpr BrowserAction kBrowserReset = 0x08;
inline constexpr BrowserAction kBrowserExit = 0x10;
inline constexpr BrowserAction kBrowserGoToForm = 0x20;
inline constexpr BrowserAction kBrowserRedisplay = 0x10000;
inline constexpr BrowserAction kBrowserLeaveForm = 0x20000;

// Any but kSuccess asks for a message in place of the form.
enum class BrowserStatus : uint32_t {
  kSuccess = 0,
  kOtherError = 0x80000000,
  kSaveFailed,
  kNoSubmitIf,
  kFormNotFound,
  kFormSuppressed,
  kBadDevicePath,
  kInconsistentIf,
  kWarningIf,
  kSaveFailedByNoSubmitIf,
  kReconnectRequired,
  kReconnectFailed,
  kReconnectAfterChanges,
};

struct StatementValue {
  uint8_t Type;     // An EFI_IFR_TYPE_ code.
  uint8_t* Buffer;  // Of an ordered list, string or password.
  uint16_t BufferLength;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(sizeof(StatementValue) == 40 && offsetof(StatementValue, Value) == 18);

struct DisplayedOption {
  uint64_t Reserved;
  LIST_ENTRY Link;
  const EFI_IFR_OP_HEADER* Opcode;
};
static_assert(sizeof(DisplayedOption) == 32);

struct DisplayedForm;

inline constexpr uint32_t kStatementGrayedOut = 0x01;
inline constexpr uint32_t kStatementLocked = 0x02;  // Shown as grayed out.
inline constexpr uint32_t kStatementReadOnly = 0x04;

struct DisplayedStatement {
  uint64_t Reserved1[2];
  LIST_ENTRY Link;
  const EFI_IFR_OP_HEADER* Opcode;
  StatementValue Value;
  uint64_t Reserved2;
  LIST_ENTRY Nested;   // Of DisplayedStatement.
  LIST_ENTRY Options;  // Of DisplayedOption.
  uint32_t Attribute;
  uint64_t Reserved3;
  // The empty text asks whether a password is set, another text is verified, and null ends an entry without a new one.
  EFI_STATUS (*CheckPassword)(DisplayedForm* form, DisplayedStatement* statement, const CHAR16* password);
};
static_assert(sizeof(DisplayedStatement) == 144 && offsetof(DisplayedStatement, Nested) == 88);

struct FormHotKey {
  uint64_t Reserved;
  LIST_ENTRY Link;
  const EFI_INPUT_KEY* Key;
  BrowserAction Action;
  EFI_DEFAULT_ID DefaultId;
  const CHAR16* Help;
};
static_assert(sizeof(FormHotKey) == 48);

inline constexpr uint32_t kFormLocked = 0x02;  // Every statement is shown as grayed out.
inline constexpr uint32_t kFormModal = 0x08;

struct DisplayedForm {
  uint64_t Reserved1[2];
  LIST_ENTRY Statements;                // Of DisplayedStatement.
  LIST_ENTRY FormLevel;                 // Of DisplayedStatement: op-codes outside the form, such as the form set's own.
  const EFI_SCREEN_DESCRIPTOR* Screen;  // Null: the whole console.
  EFI_GUID FormSetGuid;
  EFI_HII_HANDLE HiiHandle;
  EFI_FORM_ID FormId;
  EFI_STRING_ID Title;
  uint32_t Attribute;
  BOOLEAN SettingsChanged;
  DisplayedStatement* Highlighted;
  EFI_EVENT Refresh;
  LIST_ENTRY HotKeys;  // Of FormHotKey.
  uint32_t Reserved2;
  BrowserStatus Status;
  const CHAR16* ErrorText;
};
static_assert(sizeof(DisplayedForm) == 144 && offsetof(DisplayedForm, HotKeys) == 112);

struct DisplayResult {
  DisplayedStatement* Statement;  // The highlighted one; with no action, the one that was chosen or has a new value.
  StatementValue Value;           // Its buffer is pool memory that the browser takes over.
  BrowserAction Action;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(DisplayResult) == 56);

struct FormPresenterInterface {
  static constexpr EFI_GUID kGuid = "9BBE29E9-FDA1-41EC-AD52-452213742D2E"_guid;

  EFI_STATUS (*DisplayFormPage)(DisplayedForm* form, DisplayResult* result);
  void (*LeaveFormPresenter)();
  // kBrowserSave, kBrowserDiscard, or kBrowserRedisplay to stay.
  size_t (*AskToSaveChanges)();
};
static_assert(sizeof(FormPresenterInterface) == 24);

// The browser's extension protocol.
struct BrowserExtrasInterface {
  static constexpr EFI_GUID kGuid = "A770C357-B693-4E6D-A6CF-D21C728E550B"_guid;

  void* Reserved[2];
  // Copies its arguments. An action of 0 withdraws the key.
  EFI_STATUS (*RegisterHotKey)(const EFI_INPUT_KEY* key, BrowserAction action, EFI_DEFAULT_ID default_id,
                               const CHAR16* help);
  BOOLEAN (*IsResetRequired)();
};
static_assert(sizeof(BrowserExtrasInterface) == 32);
