// Writes each kind of op-code with its header, and closes every scope that it opens.
#include "base/hii/opcode_stream.h"

#include "base/hii/opcode.h"
#include "base/memory/byte_writer.h"
#include "base/text/string.h"

namespace lumvo::inline base {
namespace {

constexpr EFI_IFR_OP_HEADER kBareHeader{};

EFI_IFR_QUESTION_HEADER HeaderOf(Question question) {
  return {{question.prompt, question.help},
          question.id,
          question.field.store,
          static_cast<uint16_t>(question.field.offset),
          question.flags};
}

Bytes NumberBytes(const uint64_t& number, uint8_t type) { return BytesOf(number).first(NumberTypeSize(type)); }

}  // namespace

void IfrOpcodeStream::AppendOpcode(uint8_t code, Bytes record, Bytes extra, bool scope) {
  const size_t size = record.size() + extra.size();
  const EFI_IFR_OP_HEADER header{.OpCode = code, .Length = static_cast<uint8_t>(size), .Scope = scope};
  if (header.Length != size) builder_.Fail(EFI_BAD_BUFFER_SIZE);
  builder_.Write(header).WriteBytes(record.subspan(sizeof(header))).WriteBytes(extra);
}

void IfrOpcodeStream::AppendEndOpcode() { AppendOpcode(EFI_IFR_END_OP, BytesOf(kBareHeader)); }

void IfrOpcodeStream::AppendScope(uint8_t code, Bytes record, Bytes extra, Contents contents) {
  AppendOpcode(code, record, extra, true);
  contents();
  AppendEndOpcode();
}

void IfrOpcodeStream::AppendFormSet(const EFI_GUID& guid, EFI_STRING_ID title, EFI_STRING_ID help,
                                    const EFI_GUID& class_guid, Contents contents) {
  const size_t start = builder_.Position();
  builder_.Write(EFI_HII_PACKAGE_HEADER{});
  const EFI_IFR_FORM_SET form_set{.Guid = guid, .FormSetTitle = title, .Help = help, .Flags = 1};
  AppendScope(EFI_IFR_FORM_SET_OP, BytesOf(form_set), BytesOf(class_guid), [&] {
    for (const EFI_DEFAULT_ID id : {EFI_HII_DEFAULT_CLASS_STANDARD, EFI_HII_DEFAULT_CLASS_MANUFACTURING}) {
      AppendOpcode(EFI_IFR_DEFAULTSTORE_OP, BytesOf(EFI_IFR_DEFAULTSTORE{.DefaultId = id}));
    }
    contents();
  });
  const auto size = static_cast<uint32_t>(builder_.Position() - start);
  builder_.Patch(start, EFI_HII_PACKAGE_HEADER{.Length = size, .Type = EFI_HII_PACKAGE_FORMS});
}

void IfrOpcodeStream::AppendStore(uint8_t code, Bytes record, Text name) {
  const AsciiString narrow = Require(Narrow(name));
  AppendOpcode(code, record, narrow.View().BytesWithTerminator());
}

void IfrOpcodeStream::AppendBufferStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, Text name, size_t size) {
  const EFI_IFR_VARSTORE store{.Guid = guid, .VarStoreId = id, .Size = static_cast<uint16_t>(size)};
  AppendStore(EFI_IFR_VARSTORE_OP, BytesOf(store), name);
}

void IfrOpcodeStream::AppendVariableStore(EFI_VARSTORE_ID id, const EFI_GUID& guid, Text name, size_t size,
                                          uint32_t attributes) {
  const EFI_IFR_VARSTORE_EFI store{
      .VarStoreId = id, .Guid = guid, .Attributes = attributes, .Size = static_cast<uint16_t>(size)};
  AppendStore(EFI_IFR_VARSTORE_EFI_OP, BytesOf(store), name);
}

void IfrOpcodeStream::AppendForm(EFI_FORM_ID id, EFI_STRING_ID title, Contents contents) {
  AppendScope(EFI_IFR_FORM_OP, BytesOf(EFI_IFR_FORM{.FormId = id, .FormTitle = title}), {}, contents);
}

void IfrOpcodeStream::AppendCondition(uint8_t code, FormCondition condition, Contents contents) {
  AppendScope(code, BytesOf(kBareHeader), {}, [&] {
    if (condition.question == 0) {
      AppendOpcode(EFI_IFR_TRUE_OP, BytesOf(kBareHeader));
    } else {
      AppendOpcode(EFI_IFR_EQ_ID_VAL_OP,
                   BytesOf(EFI_IFR_EQ_ID_VAL{.QuestionId = condition.question, .Value = condition.value}));
    }
    if (condition.negated) AppendOpcode(EFI_IFR_NOT_OP, BytesOf(kBareHeader));
    contents();
  });
}

void IfrOpcodeStream::AppendSuppressIf(FormCondition condition, Contents contents) {
  AppendCondition(EFI_IFR_SUPPRESS_IF_OP, condition, contents);
}

void IfrOpcodeStream::AppendGrayOutIf(FormCondition condition, Contents contents) {
  AppendCondition(EFI_IFR_GRAY_OUT_IF_OP, condition, contents);
}

void IfrOpcodeStream::AppendGuidLabelOpcode(uint16_t number) {
  AppendOpcode(EFI_IFR_GUID_OP, BytesOf(FormLabelOpcode{{.Guid = kFormLabelGuid}, FormExtension::kLabel, number}));
}

void IfrOpcodeStream::AppendBanner(EFI_STRING_ID text, uint16_t line, BannerAlignment alignment) {
  AppendOpcode(EFI_IFR_GUID_OP,
               BytesOf(FormBannerOpcode{{.Guid = kFormLabelGuid}, FormExtension::kBanner, text, line, alignment}));
}

void IfrOpcodeStream::AppendSubtitleOpcode(EFI_STRING_ID prompt, bool scope) {
  AppendOpcode(EFI_IFR_SUBTITLE_OP, BytesOf(EFI_IFR_SUBTITLE{.Statement = {.Prompt = prompt}}), {}, scope);
}

void IfrOpcodeStream::AppendText(EFI_STRING_ID prompt, EFI_STRING_ID help, EFI_STRING_ID second_text) {
  AppendOpcode(EFI_IFR_TEXT_OP, BytesOf(EFI_IFR_TEXT{.Statement = {prompt, help}, .TextTwo = second_text}));
}

void IfrOpcodeStream::AppendActionOpcode(Question question) {
  question.flags |= EFI_IFR_FLAG_CALLBACK;
  AppendOpcode(EFI_IFR_ACTION_OP, BytesOf(EFI_IFR_ACTION{.Question = HeaderOf(question)}));
}

void IfrOpcodeStream::AppendHiddenAction(Question question) {
  AppendSuppressIf(FormCondition::Always(), [&] { AppendActionOpcode(question); });
}

void IfrOpcodeStream::AppendGotoOpcode(Question question, EFI_FORM_ID form) {
  const EFI_IFR_REF4 reference{.Question = HeaderOf(question), .FormId = form};
  AppendOpcode(EFI_IFR_REF_OP, BytesOf(reference).first(offsetof(EFI_IFR_REF4, QuestionId)));
}

void IfrOpcodeStream::AppendCrossFormSetGotoOpcode(Question question, const EFI_GUID& form_set,
                                                   EFI_STRING_ID device_path) {
  const EFI_IFR_REF4 reference{.Question = HeaderOf(question), .FormSetId = form_set, .DevicePath = device_path};
  const size_t size = device_path == 0 ? offsetof(EFI_IFR_REF4, DevicePath) : sizeof(reference);
  AppendOpcode(EFI_IFR_REF_OP, BytesOf(reference).first(size));
}

void IfrOpcodeStream::AppendCheckboxOpcode(Question question, bool checked_by_default) {
  const uint8_t flags = checked_by_default ? EFI_IFR_CHECKBOX_DEFAULT : 0;
  AppendOpcode(EFI_IFR_CHECKBOX_OP, BytesOf(EFI_IFR_CHECKBOX{.Question = HeaderOf(question), .Flags = flags}));
}

void IfrOpcodeStream::AppendNumeric(uint8_t code, Question question, uint8_t format, NumericLimits limits, bool scope) {
  uint8_t room[sizeof(limits)];
  ByteWriter numbers(room);
  for (const uint64_t number : {limits.minimum, limits.maximum, limits.step}) {
    numbers.WriteBytes(NumberBytes(number, format & EFI_IFR_NUMERIC_SIZE));
  }
  const EFI_IFR_NUMERIC numeric{.Question = HeaderOf(question), .Flags = format};
  AppendOpcode(code, BytesOf(numeric), *numbers.Finish(), scope);
}

void IfrOpcodeStream::AppendNumericQuestion(Question question, uint8_t format, NumericLimits limits) {
  AppendNumeric(EFI_IFR_NUMERIC_OP, question, format, limits, false);
}

void IfrOpcodeStream::AppendNumericQuestion(Question question, uint8_t format, NumericLimits limits,
                                            uint64_t default_value) {
  const uint8_t type = format & EFI_IFR_NUMERIC_SIZE;
  AppendNumeric(EFI_IFR_NUMERIC_OP, question, format, limits, true);
  AppendOpcode(EFI_IFR_DEFAULT_OP, BytesOf(EFI_IFR_DEFAULT{.DefaultId = EFI_HII_DEFAULT_CLASS_STANDARD, .Type = type}),
               NumberBytes(default_value, type));
  AppendEndOpcode();
}

void IfrOpcodeStream::AppendStringQuestion(Question question, uint8_t minimum_length, uint8_t maximum_length) {
  const EFI_IFR_STRING string{.Question = HeaderOf(question), .MinSize = minimum_length, .MaxSize = maximum_length};
  AppendOpcode(EFI_IFR_STRING_OP, BytesOf(string));
}

void IfrOpcodeStream::AppendPasswordQuestion(Question question, uint16_t minimum_length, uint16_t maximum_length) {
  const EFI_IFR_PASSWORD password{.Question = HeaderOf(question), .MinSize = minimum_length, .MaxSize = maximum_length};
  AppendOpcode(EFI_IFR_PASSWORD_OP, BytesOf(password));
}

void IfrOpcodeStream::AppendDateQuestion(Question question, uint8_t flags) {
  AppendOpcode(EFI_IFR_DATE_OP, BytesOf(EFI_IFR_DATE{.Question = HeaderOf(question), .Flags = flags}));
}

void IfrOpcodeStream::AppendTimeQuestion(Question question, uint8_t flags) {
  AppendOpcode(EFI_IFR_TIME_OP, BytesOf(EFI_IFR_DATE{.Question = HeaderOf(question), .Flags = flags}));
}

void IfrOpcodeStream::AppendOneOfOpcode(Question question, uint8_t size, Contents options) {
  option_type_ = size & EFI_IFR_NUMERIC_SIZE;
  AppendNumeric(EFI_IFR_ONE_OF_OP, question, size, {}, true);
  options();
  AppendEndOpcode();
}

void IfrOpcodeStream::AppendOrderedList(Question question, uint8_t size, uint8_t capacity, Contents options) {
  option_type_ = size & EFI_IFR_NUMERIC_SIZE;
  const EFI_IFR_ORDERED_LIST list{.Question = HeaderOf(question), .MaxContainers = capacity};
  AppendScope(EFI_IFR_ORDERED_LIST_OP, BytesOf(list), {}, options);
}

void IfrOpcodeStream::AppendOneOfOptionOpcode(EFI_STRING_ID text, uint64_t value, bool is_default) {
  const uint8_t flags = is_default ? EFI_IFR_OPTION_DEFAULT : 0;
  const EFI_IFR_ONE_OF_OPTION option{.Option = text, .Flags = flags, .Type = option_type_};
  AppendOpcode(EFI_IFR_ONE_OF_OPTION_OP, BytesOf(option), NumberBytes(value, option_type_));
}

}  // namespace lumvo::inline base
