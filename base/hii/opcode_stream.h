// The form builder: writes whole form sets and the generated parts of forms alike.
#pragma once

#include "base/containers/buffer.h"
#include "base/containers/function_view.h"
#include "base/text/text.h"
#include "uefi/lumvo/form_extensions.h"

namespace lumvo::inline base {

// Where a question keeps its value; by default nowhere.
struct QuestionField {
  EFI_VARSTORE_ID store = 0;
  size_t offset = UINT16_MAX;
};

struct Question {
  EFI_QUESTION_ID id = 0;
  EFI_STRING_ID prompt = 0;
  EFI_STRING_ID help = 0;
  QuestionField field = {};
  uint8_t flags = 0;  // EFI_IFR_FLAG_ bits.
};

struct NumericLimits {
  uint64_t minimum = 0;
  uint64_t maximum = 0;
  uint64_t step = 0;
};

// What a part of a form is suppressed or grayed out by.
struct FormCondition {
  static constexpr FormCondition Always() { return {}; }
  static constexpr FormCondition Equals(EFI_QUESTION_ID question, uint16_t value) { return {question, value, false}; }
  static constexpr FormCondition Differs(EFI_QUESTION_ID question, uint16_t value) { return {question, value, true}; }

  EFI_QUESTION_ID question = 0;
  uint16_t value = 0;
  bool negated = false;
};

// What belongs in an op-code's scope is appended by a function, so scopes always close. The first failure is kept and
// reported by Finish.
class IfrOpcodeStream {
 public:
  using Contents = FunctionView<void()>;

  // What was appended, and a fresh start.
  Result<Buffer> Finish() { return std::exchange(builder_, {}).Finish(); }

  // The value, or a stand-in if there is none: the failure then spoils the stream.
  template <class T>
  T Require(Result<T> result) {
    if (!result) builder_.Fail(result.error());
    return std::move(result).value_or(T());
  }

  // As a forms package of its own, with the standard and the manufacturing default store.
  void AppendFormSet(const EFI_GUID& guid, EFI_STRING_ID title, EFI_STRING_ID help, const EFI_GUID& class_guid,
                     Contents contents);
  void AppendBufferStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, Text name, size_t size);
  void AppendVariableStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, Text name, size_t size, uint32_t attributes);
  void AppendForm(EFI_FORM_ID id, EFI_STRING_ID title, Contents contents);

  void AppendSuppressIf(FormCondition condition, Contents contents);
  void AppendGrayOutIf(FormCondition condition, Contents contents);

  void AppendGuidLabelOpcode(uint16_t number);
  void AppendBanner(EFI_STRING_ID text, uint16_t line, BannerAlignment alignment);

  // The statements after a scoped subtitle are indented, up to AppendEndOpcode.
  void AppendSubtitleOpcode(EFI_STRING_ID prompt, bool scope = false);
  void AppendEndOpcode();
  void AppendText(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_STRING_ID second_text = 0);

  // An action always calls back.
  void AppendActionOpcode(Question question);
  // One that is never shown, and is there to hear that its form opens and closes.
  void AppendHiddenAction(Question question);
  void AppendGotoOpcode(Question question, EFI_FORM_ID form);
  // To the first form of a form set, on the driver whose device path is the text of that string, if one is given.
  void AppendCrossFormSetGotoOpcode(Question question, const EFI_GUID& form_set, EFI_STRING_ID device_path = 0);

  void AppendCheckboxOpcode(Question question, bool checked_by_default = false);
  // The format is an EFI_IFR_NUMERIC_SIZE_ and an EFI_IFR_DISPLAY_.
  void AppendNumericQuestion(Question question, uint8_t format, NumericLimits limits);
  void AppendNumericQuestion(Question question, uint8_t format, NumericLimits limits, uint64_t default_value);
  void AppendStringQuestion(Question question, uint8_t minimum_length, uint8_t maximum_length);
  void AppendPasswordQuestion(Question question, uint16_t minimum_length, uint16_t maximum_length);
  void AppendDateQuestion(Question question, uint8_t flags = 0);
  void AppendTimeQuestion(Question question, uint8_t flags = 0);

  // The size is an EFI_IFR_NUMERIC_SIZE_, and is that of the options which the function appends.
  void AppendOneOfOpcode(Question question, uint8_t size, Contents options);
  void AppendOrderedList(Question question, uint8_t size, uint8_t capacity, Contents options);
  void AppendOneOfOptionOpcode(EFI_STRING_ID text, uint64_t value, bool is_default = false);

  // Any other op-code: a record that begins with a header, which is filled in here, and what follows the record.
  void AppendOpcode(uint8_t code, Bytes record, Bytes extra = {}, bool scope = false);

 private:
  void AppendScope(uint8_t code, Bytes record, Bytes extra, Contents contents);
  void AppendCondition(uint8_t code, FormCondition condition, Contents contents);
  void AppendNumeric(uint8_t code, Question question, uint8_t format, NumericLimits limits, bool scope);
  void AppendStore(uint8_t code, Bytes record, Text name);

  BufferBuilder builder_;
  uint8_t option_type_ = EFI_IFR_TYPE_NUM_SIZE_8;
};

}  // namespace lumvo::inline base
