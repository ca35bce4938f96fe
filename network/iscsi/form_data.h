// The buffer store of the iSCSI setup forms, "ISCSI_CONFIG_IFR_NVDATA": the attempt being edited, the lists of the
// order and deletion pages, and the keyword area, which holds every attempt's settings side by side. The browser may
// fill a text field to its end without a terminator, so text fields are read only within themselves.
#pragma once

#include "base/text/text.h"

namespace lumvo::network::iscsi {

inline constexpr size_t kFormInitiatorNameLength = 224;
inline constexpr size_t kFormAttemptNameLength = 12;
inline constexpr size_t kFormIpTextLength = 16;
inline constexpr size_t kFormTargetNameLength = 224;
inline constexpr size_t kFormTargetAddressLength = 255;
inline constexpr size_t kFormLunLength = 21;
inline constexpr size_t kFormChapNameLength = 127;
inline constexpr size_t kFormChapSecretLength = 17;
inline constexpr size_t kFormIsidLength = 13;
inline constexpr size_t kFormKeywordTextLength = 96;
inline constexpr size_t kFormAttemptSlots = 8;

// One attempt's texts in the keyword area.
struct ISCSI_KEYWORD_TEXTS {
  CHAR16 Isid[kFormIsidLength];
  CHAR16 InitiatorAddress[kFormIpTextLength];
  CHAR16 SubnetMask[kFormIpTextLength];
  CHAR16 Gateway[kFormIpTextLength];
  CHAR16 TargetName[kFormTargetNameLength];
  CHAR16 TargetAddress[kFormTargetAddressLength];
  CHAR16 Lun[kFormLunLength];
  CHAR16 ChapName[kFormChapNameLength];
  CHAR16 ChapSecret[kFormChapSecretLength];
  CHAR16 ReverseChapName[kFormChapNameLength];
  CHAR16 ReverseChapSecret[kFormChapSecretLength];
};
static_assert(sizeof(ISCSI_KEYWORD_TEXTS) == 1698);

struct ISCSI_CONFIG_IFR_NVDATA {
  CHAR16 InitiatorName[kFormInitiatorNameLength];
  CHAR16 AttemptName[kFormAttemptNameLength];
  uint8_t Enabled;
  uint8_t IpMode;
  uint8_t ConnectRetryCount;
  uint8_t Padding1;
  uint16_t ConnectTimeout;
  uint8_t InitiatorInfoFromDhcp;
  uint8_t TargetInfoFromDhcp;
  CHAR16 LocalIp[kFormIpTextLength];
  CHAR16 SubnetMask[kFormIpTextLength];
  CHAR16 Gateway[kFormIpTextLength];
  CHAR16 TargetName[kFormTargetNameLength];
  CHAR16 TargetIp[kFormTargetAddressLength];
  uint16_t TargetPort;
  CHAR16 BootLun[kFormLunLength];
  uint8_t AuthenticationType;
  uint8_t ChapType;
  CHAR16 ChapName[kFormChapNameLength];
  CHAR16 ChapSecret[kFormChapSecretLength];
  CHAR16 ReverseChapName[kFormChapNameLength];
  CHAR16 ReverseChapSecret[kFormChapSecretLength];
  uint8_t Unused[694];  // Kept so that the fields after it stay where stored configurations expect them.
  uint8_t DynamicOrderedList[kFormAttemptSlots];
  uint8_t DeleteAttemptList[kFormAttemptSlots];
  uint8_t AddAttemptList[kFormAttemptSlots];
  CHAR16 IsId[kFormIsidLength];

  // The keyword area.
  CHAR16 MacAddressText[kFormKeywordTextLength];
  CHAR16 NewAttemptOrderText[kFormKeywordTextLength];
  CHAR16 AddAttemptsText[kFormKeywordTextLength];
  CHAR16 DeleteAttemptsText[kFormKeywordTextLength];
  CHAR16 DisplayAttemptList[kFormKeywordTextLength];
  CHAR16 KeywordAttemptName[kFormAttemptSlots][kFormAttemptNameLength];
  uint8_t KeywordEnabled[kFormAttemptSlots];
  uint8_t KeywordIpMode[kFormAttemptSlots];
  uint8_t KeywordConnectRetryCount[kFormAttemptSlots];
  uint16_t KeywordConnectTimeout[kFormAttemptSlots];
  uint8_t KeywordInitiatorInfoFromDhcp[kFormAttemptSlots];
  uint8_t KeywordTargetInfoFromDhcp[kFormAttemptSlots];
  uint16_t KeywordTargetPort[kFormAttemptSlots];
  uint8_t KeywordAuthenticationType[kFormAttemptSlots];
  uint8_t KeywordChapType[kFormAttemptSlots];
  ISCSI_KEYWORD_TEXTS KeywordTexts[kFormAttemptSlots];
};
static_assert(sizeof(ISCSI_CONFIG_IFR_NVDATA) == 17724);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, TargetIp) == 1024);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, TargetPort) == 1534);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, ReverseChapSecret) == 2122);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, DynamicOrderedList) == 2850);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, IsId) == 2874);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, MacAddressText) == 2900);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, DisplayAttemptList) == 3668);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordAttemptName) == 3860);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordEnabled) == 4052);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordConnectTimeout) == 4076);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordTargetPort) == 4108);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordChapType) == 4132);
static_assert(offsetof(ISCSI_CONFIG_IFR_NVDATA, KeywordTexts) == 4140);

}  // namespace lumvo::network::iscsi
