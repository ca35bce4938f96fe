// The internal forms representation (IFR): the op-codes that a forms package holds, back to back and unaligned.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/types.h"

using EFI_FORM_ID = uint16_t;
using EFI_QUESTION_ID = uint16_t;
using EFI_VARSTORE_ID = uint16_t;
using EFI_DEFAULT_ID = uint16_t;

// The class of form sets that configure a device or the platform.
inline constexpr EFI_GUID EFI_HII_PLATFORM_SETUP_FORMSET_GUID = "93039971-8545-4B04-B45E-32EB8326040E"_guid;

inline constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_STANDARD = 0;
inline constexpr EFI_DEFAULT_ID EFI_HII_DEFAULT_CLASS_MANUFACTURING = 1;

// Values.

inline constexpr uint8_t EFI_IFR_TYPE_NUM_SIZE_8 = 0x00;
inline constexpr uint8_t EFI_IFR_TYPE_NUM_SIZE_16 = 0x01;
inline constexpr uint8_t EFI_IFR_TYPE_NUM_SIZE_32 = 0x02;
inline constexpr uint8_t EFI_IFR_TYPE_NUM_SIZE_64 = 0x03;
inline constexpr uint8_t EFI_IFR_TYPE_BOOLEAN = 0x04;
inline constexpr uint8_t EFI_IFR_TYPE_TIME = 0x05;
inline constexpr uint8_t EFI_IFR_TYPE_DATE = 0x06;
inline constexpr uint8_t EFI_IFR_TYPE_STRING = 0x07;
inline constexpr uint8_t EFI_IFR_TYPE_OTHER = 0x08;
inline constexpr uint8_t EFI_IFR_TYPE_ACTION = 0x0A;
inline constexpr uint8_t EFI_IFR_TYPE_BUFFER = 0x0B;
inline constexpr uint8_t EFI_IFR_TYPE_REF = 0x0C;

struct EFI_HII_TIME {
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
};

struct [[gnu::packed]] EFI_HII_DATE {
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
};

struct [[gnu::packed]] EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};

// The widest member is first, so that `{}` zeroes the whole. A buffer's bytes stand in the union's place.
union [[gnu::packed]] EFI_IFR_TYPE_VALUE {
  EFI_HII_REF ref;
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22);

// Op-code numbers.

inline constexpr uint8_t EFI_IFR_FORM_OP = 0x01;
inline constexpr uint8_t EFI_IFR_SUBTITLE_OP = 0x02;
inline constexpr uint8_t EFI_IFR_TEXT_OP = 0x03;
inline constexpr uint8_t EFI_IFR_ONE_OF_OP = 0x05;
inline constexpr uint8_t EFI_IFR_CHECKBOX_OP = 0x06;
inline constexpr uint8_t EFI_IFR_NUMERIC_OP = 0x07;
inline constexpr uint8_t EFI_IFR_PASSWORD_OP = 0x08;
inline constexpr uint8_t EFI_IFR_ONE_OF_OPTION_OP = 0x09;
inline constexpr uint8_t EFI_IFR_SUPPRESS_IF_OP = 0x0A;
inline constexpr uint8_t EFI_IFR_ACTION_OP = 0x0C;
inline constexpr uint8_t EFI_IFR_RESET_BUTTON_OP = 0x0D;
inline constexpr uint8_t EFI_IFR_FORM_SET_OP = 0x0E;
inline constexpr uint8_t EFI_IFR_REF_OP = 0x0F;
inline constexpr uint8_t EFI_IFR_NO_SUBMIT_IF_OP = 0x10;
inline constexpr uint8_t EFI_IFR_INCONSISTENT_IF_OP = 0x11;
inline constexpr uint8_t EFI_IFR_EQ_ID_VAL_OP = 0x12;
inline constexpr uint8_t EFI_IFR_EQ_ID_ID_OP = 0x13;
inline constexpr uint8_t EFI_IFR_EQ_ID_VAL_LIST_OP = 0x14;
inline constexpr uint8_t EFI_IFR_AND_OP = 0x15;
inline constexpr uint8_t EFI_IFR_OR_OP = 0x16;
inline constexpr uint8_t EFI_IFR_NOT_OP = 0x17;
inline constexpr uint8_t EFI_IFR_GRAY_OUT_IF_OP = 0x19;
inline constexpr uint8_t EFI_IFR_DATE_OP = 0x1A;
inline constexpr uint8_t EFI_IFR_TIME_OP = 0x1B;
inline constexpr uint8_t EFI_IFR_STRING_OP = 0x1C;
inline constexpr uint8_t EFI_IFR_DISABLE_IF_OP = 0x1E;
inline constexpr uint8_t EFI_IFR_ORDERED_LIST_OP = 0x23;
inline constexpr uint8_t EFI_IFR_VARSTORE_OP = 0x24;
inline constexpr uint8_t EFI_IFR_VARSTORE_NAME_VALUE_OP = 0x25;
inline constexpr uint8_t EFI_IFR_VARSTORE_EFI_OP = 0x26;
inline constexpr uint8_t EFI_IFR_END_OP = 0x29;
inline constexpr uint8_t EFI_IFR_EQUAL_OP = 0x2F;
inline constexpr uint8_t EFI_IFR_NOT_EQUAL_OP = 0x30;
inline constexpr uint8_t EFI_IFR_GREATER_THAN_OP = 0x31;
inline constexpr uint8_t EFI_IFR_GREATER_EQUAL_OP = 0x32;
inline constexpr uint8_t EFI_IFR_LESS_THAN_OP = 0x33;
inline constexpr uint8_t EFI_IFR_LESS_EQUAL_OP = 0x34;
inline constexpr uint8_t EFI_IFR_QUESTION_REF1_OP = 0x40;
inline constexpr uint8_t EFI_IFR_UINT8_OP = 0x42;
inline constexpr uint8_t EFI_IFR_UINT16_OP = 0x43;
inline constexpr uint8_t EFI_IFR_UINT32_OP = 0x44;
inline constexpr uint8_t EFI_IFR_UINT64_OP = 0x45;
inline constexpr uint8_t EFI_IFR_TRUE_OP = 0x46;
inline constexpr uint8_t EFI_IFR_FALSE_OP = 0x47;
inline constexpr uint8_t EFI_IFR_ZERO_OP = 0x52;
inline constexpr uint8_t EFI_IFR_ONE_OP = 0x53;
inline constexpr uint8_t EFI_IFR_DEFAULT_OP = 0x5B;
inline constexpr uint8_t EFI_IFR_DEFAULTSTORE_OP = 0x5C;
inline constexpr uint8_t EFI_IFR_FORM_MAP_OP = 0x5D;
inline constexpr uint8_t EFI_IFR_GUID_OP = 0x5F;
inline constexpr uint8_t EFI_IFR_MODAL_TAG_OP = 0x61;

// Headers.

struct EFI_IFR_OP_HEADER {
  uint8_t OpCode;
  uint8_t Length : 7;  // With this header.
  uint8_t Scope : 1;   // What follows, up to the matching EFI_IFR_END_OP, belongs to this op-code.
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2);

struct [[gnu::packed]] EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

inline constexpr uint8_t EFI_IFR_FLAG_READ_ONLY = 0x01;
inline constexpr uint8_t EFI_IFR_FLAG_CALLBACK = 0x04;
inline constexpr uint8_t EFI_IFR_FLAG_RESET_REQUIRED = 0x10;

struct [[gnu::packed]] EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;  // 0: no storage.
  uint16_t VarStoreInfo;       // An offset, or the string id of a name in a name/value store.
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11);

// Structure and storage.

inline constexpr uint8_t EFI_IFR_FORM_SET_CLASS_COUNT = 0x03;

// As many class GUIDs follow as Flags says.
struct [[gnu::packed]] EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23);

// A form map begins alike, with the title of its first method.
struct [[gnu::packed]] EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6);

struct [[gnu::packed]] EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6);

// The name follows, in terminated ASCII.
struct [[gnu::packed]] EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  uint16_t Size;
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 22);

// The variable's name follows, in terminated ASCII.
struct [[gnu::packed]] EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  uint32_t Attributes;
  uint16_t Size;
};
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 26);

struct [[gnu::packed]] EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20);

// Data of the GUID's own format follows.
struct [[gnu::packed]] EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_GUID) == 18);

// Statements.

struct [[gnu::packed]] EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7);

struct [[gnu::packed]] EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8);

struct [[gnu::packed]] EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8);

// Questions.

struct [[gnu::packed]] EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15);

// The longest form of a reference; the op-code may end before any member from FormId on.
struct [[gnu::packed]] EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35);

inline constexpr uint8_t EFI_IFR_CHECKBOX_DEFAULT = 0x01;
inline constexpr uint8_t EFI_IFR_CHECKBOX_DEFAULT_MFG = 0x02;

struct [[gnu::packed]] EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14);

inline constexpr uint8_t EFI_IFR_NUMERIC_SIZE = 0x03;
inline constexpr uint8_t EFI_IFR_NUMERIC_SIZE_1 = 0x00;
inline constexpr uint8_t EFI_IFR_NUMERIC_SIZE_2 = 0x01;
inline constexpr uint8_t EFI_IFR_NUMERIC_SIZE_4 = 0x02;
inline constexpr uint8_t EFI_IFR_NUMERIC_SIZE_8 = 0x03;
inline constexpr uint8_t EFI_IFR_DISPLAY = 0x30;
inline constexpr uint8_t EFI_IFR_DISPLAY_INT_DEC = 0x00;
inline constexpr uint8_t EFI_IFR_DISPLAY_UINT_DEC = 0x10;
inline constexpr uint8_t EFI_IFR_DISPLAY_UINT_HEX = 0x20;

// Also a one-of. The minimum, maximum and step follow, each of the value's size.
struct [[gnu::packed]] EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_NUMERIC) == 14);

struct [[gnu::packed]] EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint8_t MaxContainers;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15);

struct [[gnu::packed]] EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint8_t MinSize;  // In characters.
  uint8_t MaxSize;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16);

struct [[gnu::packed]] EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint16_t MinSize;
  uint16_t MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17);

inline constexpr uint8_t EFI_QF_DATE_YEAR_SUPPRESS = 0x01;
inline constexpr uint8_t EFI_QF_DATE_MONTH_SUPPRESS = 0x02;
inline constexpr uint8_t EFI_QF_DATE_DAY_SUPPRESS = 0x04;
inline constexpr uint8_t EFI_QF_DATE_STORAGE = 0x30;
inline constexpr uint8_t QF_DATE_STORAGE_NORMAL = 0x00;
inline constexpr uint8_t QF_DATE_STORAGE_TIME = 0x10;  // The value is the clock's.
inline constexpr uint8_t QF_TIME_HOUR_SUPPRESS = 0x01;
inline constexpr uint8_t QF_TIME_MINUTE_SUPPRESS = 0x02;
inline constexpr uint8_t QF_TIME_SECOND_SUPPRESS = 0x04;

// Also a time, whose storage flags are the same.
struct [[gnu::packed]] EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  uint8_t Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14);

// What stands in a question's scope.

inline constexpr uint8_t EFI_IFR_OPTION_DEFAULT = 0x10;
inline constexpr uint8_t EFI_IFR_OPTION_DEFAULT_MFG = 0x20;

// The value follows, as long as its type needs.
struct [[gnu::packed]] EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  uint8_t Flags;
  uint8_t Type;
};
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 6);

// The value follows, as long as its type needs.
struct [[gnu::packed]] EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  uint8_t Type;
};
static_assert(sizeof(EFI_IFR_DEFAULT) == 5);

// A no-submit-if and an inconsistent-if are the same without the time-out.
struct [[gnu::packed]] EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  uint8_t TimeOut;  // In seconds.
};
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5);

// Expressions.

// Also EFI_IFR_EQ_ID_ID_OP, where Value is a second question's id, and EFI_IFR_EQ_ID_VAL_LIST_OP, where it counts the
// 16-bit values that follow.
struct [[gnu::packed]] EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  uint16_t Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6);
