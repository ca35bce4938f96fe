// The iSCSI form set: its pages as op-codes, the parts generated from the cards and attempts, the browser's calls
// handed to the editor, and the configuration access over the whole store.
#include "network/iscsi/forms.h"

#include <tuple>

#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/package_list.h"
#include "base/hii/popup_box.h"
#include "base/memory/pool.h"
#include "network/iscsi/forms.texts.h"

namespace lumvo::network::iscsi {
namespace {

constexpr EFI_FORM_ID kMainForm = 1;
constexpr EFI_FORM_ID kMacForm = 2;
constexpr EFI_FORM_ID kAttemptForm = 3;
constexpr EFI_FORM_ID kOrderForm = 4;
constexpr EFI_FORM_ID kDeleteForm = 5;

constexpr uint16_t kAttemptEntriesLabel = 0x9000;
constexpr uint16_t kMacLabel = 0x3000;
constexpr uint16_t kOrderLabel = 0x4000;
constexpr uint16_t kDeleteLabel = 0x5000;
constexpr uint16_t kKeywordLabel = 0x6000;
constexpr uint16_t kEndLabel = 0xFFFF;

constexpr EFI_QUESTION_ID kAttemptNameQuestion = 0x1;
constexpr EFI_QUESTION_ID kModeQuestion = 0x2;
constexpr EFI_QUESTION_ID kRetryQuestion = 0x3;
constexpr EFI_QUESTION_ID kTimeoutQuestion = 0x4;
constexpr EFI_QUESTION_ID kTargetDhcpQuestion = 0x5;
constexpr EFI_QUESTION_ID kPortQuestion = 0x6;
constexpr EFI_QUESTION_ID kChapTypeQuestion = 0x7;
constexpr EFI_QUESTION_ID kKeywordMacQuestion = 0x8;
constexpr EFI_QUESTION_ID kKeywordOrderQuestion = 0x9;
constexpr EFI_QUESTION_ID kKeywordAddQuestion = 0xA;
constexpr EFI_QUESTION_ID kKeywordDeleteQuestion = 0xB;
constexpr EFI_QUESTION_ID kKeywordDisplayQuestion = 0xC;
constexpr EFI_QUESTION_ID kAddAttemptQuestion = 0x10E;
constexpr EFI_QUESTION_ID kOrderFormQuestion = 0x110;
constexpr EFI_QUESTION_ID kCommitOrderQuestion = 0x111;
constexpr EFI_QUESTION_ID kDiscardOrderQuestion = 0x112;
constexpr EFI_QUESTION_ID kCommitDeleteQuestion = 0x114;
constexpr EFI_QUESTION_ID kDiscardDeleteQuestion = 0x115;
constexpr EFI_QUESTION_ID kDeleteFormQuestion = 0x116;
constexpr EFI_QUESTION_ID kBackQuestion = 0x10B;
constexpr EFI_QUESTION_ID kNicGotoBase = 0x2000;
constexpr EFI_QUESTION_ID kAttemptEntryBase = 0xA000;
constexpr EFI_QUESTION_ID kOrderListQuestion = 0x9B22;
constexpr EFI_QUESTION_ID kDeleteBoxBase = 0x9B2A;

constexpr uint8_t kCallback = EFI_IFR_FLAG_CALLBACK;
constexpr uint8_t kReadOnly = EFI_IFR_FLAG_READ_ONLY;
// The choices and the order's entries are single bytes of the store; a wider question would also write the field after.
constexpr uint8_t kByteChoice = EFI_IFR_NUMERIC_SIZE_1;

constexpr QuestionField At(size_t offset) { return {kIscsiStoreId, offset}; }
#define ISCSI_FIELD(member) At(offsetof(ISCSI_CONFIG_IFR_NVDATA, member))

constexpr uint8_t TextLimit(size_t characters) { return static_cast<uint8_t>(characters); }

Result<String> Widen(AsciiText text) {
  String wide;
  for (char c : text) TRY(wide.Append(static_cast<CHAR16>(static_cast<uint8_t>(c))));
  return wide;
}

// "iSCSIConnectRetry:2", as the keyword of attempt 2's retry count.
Result<String> KeywordOf(const AttemptFieldSpec& spec, uint8_t attempt_index) {
  char keyword[40];
  const size_t length = FormatAsciiV(keyword, spec.keyword, {uint32_t{attempt_index}});
  return Widen(AsciiText(keyword, length));
}

}  // namespace

IscsiSetupFormRecord::IscsiSetupFormRecord(IscsiDriverState* state)
    : FormDriver(own_texts_,
                 {.list_guid = kIscsiFormSetGuid, .path_guid = kIscsiFormSetGuid, .forms_wait_for_reader = true}),
      own_texts_(TextTable::SameTextsAs(forms_texts)),
      state_(state),
      attempt_entries_({kIscsiFormSetGuid, kMainForm, kAttemptEntriesLabel, kEndLabel}),
      nic_gotos_({kIscsiFormSetGuid, kMacForm, kMacLabel, kEndLabel}),
      order_list_({kIscsiFormSetGuid, kOrderForm, kOrderLabel, kEndLabel}),
      delete_boxes_({kIscsiFormSetGuid, kDeleteForm, kDeleteLabel, kEndLabel}),
      keyword_questions_({kIscsiFormSetGuid, kAttemptForm, kKeywordLabel, kEndLabel}) {}

IscsiSetupFormRecord::~IscsiSetupFormRecord() { Ignore(Unregister()); }

Result<void> IscsiSetupFormRecord::Install(EFI_HANDLE) {
  if (state_ == nullptr) state_ = &DriverState();
  discovery_ = state_->Hooks();
  state_->SetHooks(this);
  editor_.emplace(*state_, *this);
  return Register();
}

void IscsiSetupFormRecord::RemoveIscsiSetupForms() {
  Ignore(Unregister());
  if (state_ != nullptr) state_->SetHooks(discovery_);
  editor_.reset();
}

void IscsiSetupFormRecord::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(kIscsiFormSetGuid, kMainTitle.id, kFormSetHelp.id, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    forms.AppendBufferStore(kIscsiStoreId, kIscsiFormSetGuid, kIscsiStoreName, sizeof(ISCSI_CONFIG_IFR_NVDATA));
    const auto labels = [&](uint16_t start) {
      forms.AppendGuidLabelOpcode(start);
      forms.AppendGuidLabelOpcode(kEndLabel);
    };

    forms.AppendForm(kMainForm, kMainTitle.id, [&] {
      forms.AppendStringQuestion(
          {kInitiatorNameQuestion, kInitiatorName.id, kInitiatorNameHelp.id, ISCSI_FIELD(InitiatorName), kCallback}, 4,
          TextLimit(kFormInitiatorNameLength - 1));
      forms.AppendGotoOpcode({kAddAttemptQuestion, kAddAttempt.id, kAddAttempt.id, {}, kCallback}, kMacForm);
      labels(kAttemptEntriesLabel);
      forms.AppendGotoOpcode({kDeleteFormQuestion, kDeleteAttempts.id, kDeleteAttemptsHelp.id, {}, kCallback},
                             kDeleteForm);
      forms.AppendGotoOpcode({kOrderFormQuestion, kChangeOrder.id, kChangeOrder.id, {}, kCallback}, kOrderForm);
    });

    forms.AppendForm(kMacForm, kMacSelection.id, [&] { labels(kMacLabel); });

    forms.AppendForm(kOrderForm, kChangeOrder.id, [&] {
      labels(kOrderLabel);
      forms.AppendActionOpcode({kCommitOrderQuestion, kCommitAndExit.id, kCommitAndExit.id, {}, kCallback});
      forms.AppendActionOpcode({kDiscardOrderQuestion, kDiscardAndExit.id, kDiscardAndExit.id, {}, kCallback});
    });

    forms.AppendForm(kDeleteForm, kDeleteAttempts.id, [&] {
      labels(kDeleteLabel);
      forms.AppendActionOpcode({kCommitDeleteQuestion, kCommitAndExit.id, kCommitAndExit.id, {}, kCallback});
      forms.AppendActionOpcode({kDiscardDeleteQuestion, kDiscardAndExit.id, kDiscardAndExit.id, {}, kCallback});
    });

    forms.AppendForm(kAttemptForm, kAttemptConfiguration.id, [&] {
      forms.AppendStringQuestion(
          {kAttemptNameQuestion, kAttemptName.id, kAttemptNameHelp.id, ISCSI_FIELD(AttemptName), kReadOnly}, 0,
          TextLimit(kFormAttemptNameLength));
      forms.AppendOneOfOpcode({kModeQuestion, kMode.id, kModeHelp.id, ISCSI_FIELD(Enabled)}, kByteChoice, [&] {
        forms.AppendOneOfOptionOpcode(kDisabled.id, kAttemptDisabled, true);
        forms.AppendOneOfOptionOpcode(kEnabled.id, kAttemptEnabled);
        forms.AppendOneOfOptionOpcode(kEnabledForMpio.id, kAttemptEnabledForMpio);
      });
      forms.AppendOneOfOpcode({kIpModeQuestion, kIpMode.id, kIpModeHelp.id, ISCSI_FIELD(IpMode), kCallback},
                              kByteChoice, [&] {
                                forms.AppendOneOfOptionOpcode(kIp4.id, kIpModeIpv4, true);
                                forms.AppendOneOfOptionOpcode(kIp6.id, kIpModeIpv6);
                                forms.AppendOneOfOptionOpcode(kAutoconfigure.id, kIpModeAutomatic);
                              });
      forms.AppendNumericQuestion({kRetryQuestion, kRetryCount.id, kRetryRange.id, ISCSI_FIELD(ConnectRetryCount)},
                                  EFI_IFR_NUMERIC_SIZE_1, {.minimum = 0, .maximum = 16, .step = 0});
      forms.AppendNumericQuestion({kTimeoutQuestion, kTimeout.id, kTimeoutHelp.id, ISCSI_FIELD(ConnectTimeout)},
                                  EFI_IFR_NUMERIC_SIZE_2, {.minimum = 100, .maximum = 20000, .step = 0},
                                  kDefaultConnectTimeout);
      forms.AppendStringQuestion({kIsidQuestion, kIsid.id, kIsidHelp.id, ISCSI_FIELD(IsId), kCallback}, 6,
                                 TextLimit(kIsidTextDigits));
      forms.AppendSuppressIf(FormCondition::Equals(kIpModeQuestion, kIpModeAutomatic), [&] {
        forms.AppendCheckboxOpcode(
            {kDhcpQuestion, kEnableDhcp.id, kEnableDhcp.id, ISCSI_FIELD(InitiatorInfoFromDhcp), kCallback});
        forms.AppendSuppressIf(FormCondition::Differs(kIpModeQuestion, kIpModeIpv4), [&] {
          forms.AppendGrayOutIf(FormCondition::Equals(kDhcpQuestion, 1), [&] {
            for (const auto& [question, prompt, field] :
                 {std::tuple{kInitiatorAddressQuestion, kInitiatorAddress.id, ISCSI_FIELD(LocalIp)},
                  std::tuple{kSubnetMaskQuestion, kInitiatorMask.id, ISCSI_FIELD(SubnetMask)},
                  std::tuple{kGatewayQuestion, kInitiatorGateway.id, ISCSI_FIELD(Gateway)}}) {
              forms.AppendStringQuestion({question, prompt, kAddressHelp.id, field, kCallback}, 7, 15);
            }
          });
        });
        forms.AppendSuppressIf(FormCondition::Equals(kDhcpQuestion, 0), [&] {
          forms.AppendCheckboxOpcode(
              {kTargetDhcpQuestion, kTargetViaDhcp.id, kTargetViaDhcp.id, ISCSI_FIELD(TargetInfoFromDhcp)});
        });
        forms.AppendSuppressIf(FormCondition::Equals(kTargetDhcpQuestion, 1), [&] {
          forms.AppendStringQuestion(
              {kTargetNameQuestion, kTargetName.id, kTargetNameHelp.id, ISCSI_FIELD(TargetName), kCallback}, 4,
              TextLimit(kFormTargetNameLength - 1));
          forms.AppendStringQuestion(
              {kTargetAddressQuestion, kTargetAddress.id, kTargetAddressHelp.id, ISCSI_FIELD(TargetIp), kCallback}, 0,
              TextLimit(kFormTargetAddressLength));
          forms.AppendNumericQuestion({kPortQuestion, kTargetPort.id, kTargetPort.id, ISCSI_FIELD(TargetPort)},
                                      EFI_IFR_NUMERIC_SIZE_2, {.minimum = 0, .maximum = 65535, .step = 0});
          forms.AppendStringQuestion({kBootLunQuestion, kBootLun.id, kBootLunHelp.id, ISCSI_FIELD(BootLun), kCallback},
                                     1, 20);
        });
      });
      forms.AppendOneOfOpcode({kAuthenticationQuestion, kAuthentication.id, kAuthenticationHelp.id,
                               ISCSI_FIELD(AuthenticationType), kCallback},
                              kByteChoice, [&] {
                                forms.AppendOneOfOptionOpcode(kChap.id, kAuthenticationChap);
                                forms.AppendOneOfOptionOpcode(kNone.id, kAuthenticationNone, true);
                              });
      forms.AppendSuppressIf(FormCondition::Differs(kAuthenticationQuestion, kAuthenticationChap), [&] {
        forms.AppendOneOfOpcode({kChapTypeQuestion, kChapType.id, kChapTypeHelp.id, ISCSI_FIELD(ChapType)}, kByteChoice,
                                [&] {
                                  forms.AppendOneOfOptionOpcode(kOneWay.id, kChapOneWay);
                                  forms.AppendOneOfOptionOpcode(kMutual.id, kChapMutual, true);
                                });
        forms.AppendStringQuestion({kChapNameQuestion, kChapName.id, kChapName.id, ISCSI_FIELD(ChapName), kCallback}, 0,
                                   TextLimit(kFormChapNameLength - 1));
        // Secrets are passwords: never shown, and given back empty.
        forms.AppendPasswordQuestion(
            {kChapSecretQuestion, kChapSecret.id, kSecretHelp.id, ISCSI_FIELD(ChapSecret), kCallback}, 12, 16);
        forms.AppendSuppressIf(FormCondition::Differs(kChapTypeQuestion, kChapMutual), [&] {
          forms.AppendStringQuestion({kReverseChapNameQuestion, kReverseChapName.id, kReverseChapName.id,
                                      ISCSI_FIELD(ReverseChapName), kCallback},
                                     0, TextLimit(kFormChapNameLength - 1));
          forms.AppendPasswordQuestion({kReverseChapSecretQuestion, kReverseChapSecret.id, kSecretHelp.id,
                                        ISCSI_FIELD(ReverseChapSecret), kCallback},
                                       12, 16);
        });
      });
      // The keyword area, which only configuration routing sees.
      forms.AppendSuppressIf(FormCondition::Always(), [&] {
        for (const auto& [question, prompt, field, flags] : {
                 std::tuple{kKeywordMacQuestion, kKeywordMac.id, ISCSI_FIELD(MacAddressText), uint8_t{0}},
                 std::tuple{kKeywordOrderQuestion, kKeywordOrder.id, ISCSI_FIELD(NewAttemptOrderText), uint8_t{0}},
                 std::tuple{kKeywordAddQuestion, kKeywordAdd.id, ISCSI_FIELD(AddAttemptsText), uint8_t{0}},
                 std::tuple{kKeywordDeleteQuestion, kKeywordDelete.id, ISCSI_FIELD(DeleteAttemptsText), uint8_t{0}},
                 std::tuple{kKeywordDisplayQuestion, kKeywordDisplay.id, ISCSI_FIELD(DisplayAttemptList), kReadOnly},
             }) {
          forms.AppendStringQuestion({question, prompt, prompt, field, flags}, 0, TextLimit(kFormKeywordTextLength));
        }
        labels(kKeywordLabel);
      });
      forms.AppendActionOpcode({kSaveQuestion, kSaveChanges.id, kSaveChangesHelp.id, {}, kCallback});
      forms.AppendGotoOpcode({kBackQuestion, kBackToPrevious.id, kBackToPrevious.id, {}, 0}, kMainForm);
    });
  });
}

// The keyword questions never change, and they and the main page's attempt entries are for readers of the forms only,
// so a boot that does not open setup or ask for a keyword does without their 168 questions and strings.
Result<void> IscsiSetupFormRecord::OnFirstRead() {
  TRY(BuildKeywordQuestions());
  Ignore(RebuildMainFormAttempts());  // As later refreshes, the page goes on without its entries.
  return {};
}

// One question per setting and attempt, whose prompt is its keyword, in the keywords' language too.
Result<void> IscsiSetupFormRecord::BuildKeywordQuestions() {
  const AsciiString languages = TRY(ListHiiLanguages(hii_handle()));
  return keyword_questions_.Rebuild(hii_handle(), [&] {
    for (uint8_t n = 1; n <= kFormAttemptSlots; ++n) {
      for (const AttemptFieldSpec& spec : kAttemptFields) {
        const EFI_STRING_ID prompt = keyword_questions_.AddString(KeywordOf(spec, n), languages.View());
        const EFI_STRING_ID help = spec.field == AttemptField::kIsid ? kIsidKeywordHelp.id : prompt;
        const Question question{static_cast<EFI_QUESTION_ID>(spec.keyword_question + n), prompt, help,
                                At(spec.KeywordOffset(n)), spec.read_only ? kReadOnly : uint8_t{0}};
        const bool secret = spec.field == AttemptField::kChapSecret || spec.field == AttemptField::kReverseChapSecret;
        if (secret) {
          keyword_questions_.AppendPasswordQuestion(question, static_cast<uint16_t>(spec.minimum),
                                                    static_cast<uint16_t>(spec.maximum));
        } else if (spec.IsText()) {
          keyword_questions_.AppendStringQuestion(question, static_cast<uint8_t>(spec.minimum),
                                                  static_cast<uint8_t>(spec.maximum));
        } else {
          keyword_questions_.AppendNumericQuestion(question,
                                                   spec.width == 1 ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2,
                                                   {.minimum = spec.minimum, .maximum = spec.maximum, .step = 0});
        }
      }
    }
  });
}

Result<void> IscsiSetupFormRecord::Show(IscsiAttemptRecord& attempt, const IscsiNicRecord& nic) {
  if (hii_handle() == nullptr) return {};
  char mac[sizeof(IscsiAttemptRecord::mac_text)];
  FormatIscsiMacText(mac, nic.mac.View(), nic.vlan_id);
  const String mac_text = TRY(Widen(FieldText(mac)));
  const TextId mode = attempt.enabled == kAttemptEnabled          ? kEnabled
                      : attempt.enabled == kAttemptEnabledForMpio ? kEnabledForMpio
                                                                  : kDisabled;
  const TextId version = attempt.ip_mode == kIpModeIpv6        ? kIp6
                         : attempt.ip_mode == kIpModeAutomatic ? kAutoconfigure
                                                               : kIp4;
  const String mode_text = TRY((TextId{&own_texts_, mode.id}.Fetch()));
  const String version_text = TRY((TextId{&own_texts_, version.id}.Fetch()));
  const String help =
      TRY(FormatMessageV({&own_texts_, kSavedAttemptHelp.id},
                         {mac_text.View(), nic.bus, nic.device, nic.function, mode_text.View(), version_text.View()}));
  attempt.help_string_id = TRY(StoreHiiString(hii_handle(), attempt.help_string_id, help));
  return {};
}

void IscsiSetupFormRecord::RefreshMainFormAttempts() {
  if (HasBeenRead()) Ignore(RebuildMainFormAttempts());
}

Result<void> IscsiSetupFormRecord::RebuildMainFormAttempts() {
  if (hii_handle() == nullptr || state_ == nullptr) return {};
  return attempt_entries_.Rebuild(hii_handle(), [&] {
    for (const auto& attempt : state_->Attempts()) {
      const EFI_STRING_ID prompt = attempt_entries_.AddString(Widen(FieldText(attempt->attempt_name)));
      attempt_entries_.AppendGotoOpcode({static_cast<EFI_QUESTION_ID>(kAttemptEntryBase + attempt->attempt_index),
                                         prompt,
                                         attempt->help_string_id != 0 ? attempt->help_string_id : prompt,
                                         {},
                                         kCallback},
                                        kAttemptForm);
    }
  });
}

void IscsiSetupFormRecord::PopUp(TextId message, AsciiText first, AsciiText second) {
  const TextId own{&own_texts_, message.id};
  Result<String> text = first.empty() ? own.Fetch() : FormatMessageV(own, {first, second});
  if (text) Ignore(ShowPopupBox({text->View()}));
}

Result<void> IscsiSetupFormRecord::ShowNicGotos() {
  return nic_gotos_.Rebuild(hii_handle(), [&] {
    for (uint8_t index = 1; index != 0 && index <= state_->highest_nic_index; ++index) {
      const IscsiNicRecord* nic = state_->LookUpNicRecord(index);
      if (nic == nullptr) continue;
      char mac[sizeof(IscsiAttemptRecord::mac_text)];
      FormatIscsiMacText(mac, nic->mac.View(), nic->vlan_id);
      const String mac_text = nic_gotos_.Require(Widen(FieldText(mac)));
      const EFI_STRING_ID prompt =
          nic_gotos_.AddString(FormatMessageV({&own_texts_, kMacPrompt.id}, {mac_text.View()}));
      const EFI_STRING_ID help =
          nic_gotos_.AddString(FormatMessageV({&own_texts_, kPciHelp.id}, {nic->bus, nic->device, nic->function}));
      nic_gotos_.AppendGotoOpcode({static_cast<EFI_QUESTION_ID>(kNicGotoBase + index), prompt, help, {}, kCallback},
                                  kAttemptForm);
    }
  });
}

Result<void> IscsiSetupFormRecord::ShowOrderList() {
  return order_list_.Rebuild(hii_handle(), [&] {
    order_list_.AppendOrderedList(
        {kOrderListQuestion, kChangeOrder.id, kChangeOrder.id, ISCSI_FIELD(DynamicOrderedList)}, kByteChoice,
        kFormAttemptSlots, [&] {
          for (const auto& attempt : state_->Attempts()) {
            order_list_.AppendOneOfOptionOpcode(order_list_.AddString(Widen(FieldText(attempt->attempt_name))),
                                                attempt->attempt_index);
          }
        });
  });
}

Result<void> IscsiSetupFormRecord::ShowDeleteBoxes() {
  return delete_boxes_.Rebuild(hii_handle(), [&] {
    uint8_t position = 0;
    for (const auto& attempt : state_->Attempts()) {
      if (position == kFormAttemptSlots) break;
      const EFI_STRING_ID prompt = delete_boxes_.AddString(Widen(FieldText(attempt->attempt_name)));
      delete_boxes_.AppendCheckboxOpcode({static_cast<EFI_QUESTION_ID>(kDeleteBoxBase + position), prompt, prompt,
                                          At(offsetof(ISCSI_CONFIG_IFR_NVDATA, DeleteAttemptList) + position)});
      ++position;
    }
  });
}

Result<void> IscsiSetupFormRecord::OnQuestion(QuestionEvent event) {
  if (event.action == EFI_BROWSER_ACTION_FORM_OPEN || event.action == EFI_BROWSER_ACTION_FORM_CLOSE) return {};
  if (event.action != EFI_BROWSER_ACTION_CHANGING && event.action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (!editor_) return EFI_NOT_READY;
  Box<ISCSI_CONFIG_IFR_NVDATA> data = TRY(MakeBox<ISCSI_CONFIG_IFR_NVDATA>());
  const auto exchange = [&](BrowserExchange direction) {
    return ExchangeBrowserData(direction, kIscsiFormSetGuid, kIscsiStoreName, MutableBytesOf(*data));
  };
  TRY(exchange(BrowserExchange::kRead));
  const Result<void> handled = event.action == EFI_BROWSER_ACTION_CHANGING
                                   ? Changing(event.question, *data)
                                   : Changed(event.question, *data, event.request);
  if (handled) TRY(exchange(BrowserExchange::kWrite));
  // The store held what the user typed, secrets too.
  MemoryZero(MutableBytesOf(*data));
  return handled;
}

Result<void> IscsiSetupFormRecord::Changing(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data) {
  if (question == kOrderFormQuestion) {
    MemoryMove(MutableBytesOf(saved_order_), BytesOf(data.DynamicOrderedList));
    MemoryZero(MutableBytesOf(data.DynamicOrderedList));
    size_t position = 0;
    for (const auto& attempt : state_->Attempts()) {
      if (position < kFormAttemptSlots) data.DynamicOrderedList[position++] = attempt->attempt_index;
    }
    return ShowOrderList();
  }
  if (question == kDeleteFormQuestion) {
    MemoryZero(MutableBytesOf(data.DeleteAttemptList));
    MemoryMove(MutableBytesOf(saved_boxes_), BytesOf(data.DeleteAttemptList));
    return ShowDeleteBoxes();
  }
  if (question == kAddAttemptQuestion) {
    if (!ReadInitiatorName()) {
      PopUp(kNoInitiatorName, {}, {});
      return EFI_INVALID_PARAMETER;
    }
    if (!ShowNicGotos()) return EFI_INVALID_PARAMETER;
    return {};
  }
  if (question > kNicGotoBase && question <= kNicGotoBase + state_->highest_nic_index) {
    return editor_->NewAttempt(static_cast<uint8_t>(question - kNicGotoBase), data);
  }
  if (question > kAttemptEntryBase && question <= kAttemptEntryBase + kMaxAttempts) {
    return editor_->OpenAttempt(static_cast<uint8_t>(question - kAttemptEntryBase), data);
  }
  return {};
}

Result<void> IscsiSetupFormRecord::Changed(EFI_QUESTION_ID question, ISCSI_CONFIG_IFR_NVDATA& data,
                                           EFI_BROWSER_ACTION_REQUEST& request) {
  switch (question) {
    case kInitiatorNameQuestion:
      TRY(editor_->Change(question, data));
      request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
      return {};
    case kSaveQuestion:
      TRY(editor_->Save(data));
      request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
      return {};
    case kCommitOrderQuestion:
      TRY(state_->ApplyAttemptOrder(data.DynamicOrderedList));
      RefreshMainFormAttempts();
      request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
      return {};
    case kDiscardOrderQuestion:
      MemoryMove(MutableBytesOf(data.DynamicOrderedList), BytesOf(saved_order_));
      request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
      return {};
    case kCommitDeleteQuestion: {
      const IscsiAttemptRecord* editing = editor_->Editing();
      uint8_t current = editing != nullptr ? editing->attempt_index : 0;
      TRY(state_->DeleteSelectedAttempts(data.DeleteAttemptList, &current));
      if (editing != nullptr && current == 0) editor_->Forget();
      RefreshMainFormAttempts();
      request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
      return {};
    }
    case kDiscardDeleteQuestion:
      MemoryMove(MutableBytesOf(data.DeleteAttemptList), BytesOf(saved_boxes_));
      request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
      return {};
    default: return editor_->Change(question, data);
  }
}

Result<void> IscsiSetupFormRecord::ExtractConfig(const CHAR16* request, const CHAR16*& progress, CHAR16*& results) {
  progress = request;
  if (!editor_) return EFI_NOT_READY;
  const auto read_store = [&]() -> Result<Buffer> {
    Box<ISCSI_CONFIG_IFR_NVDATA> data = TRY(MakeBox<ISCSI_CONFIG_IFR_NVDATA>());
    editor_->FillStore(*data);
    return Buffer::CopyOf(BytesOf(*data));
  };
  return ExtractStoreConfig(kIscsiFormSetGuid, kIscsiStoreName, request, read_store, progress, results);
}

Result<void> IscsiSetupFormRecord::RouteConfig(TerminatedText configuration, const CHAR16*& progress) {
  progress = configuration.CString();
  if (!editor_) return EFI_NOT_READY;
  if (!ConfigHeaderMatches(configuration, TRY(BuildConfigHeader(kIscsiFormSetGuid, kIscsiStoreName)))) {
    return EFI_NOT_FOUND;
  }
  const ConfigHdr header = TRY(ConfigHdr::Parse(configuration));
  TRY(RouteKeywordConfiguration(*state_, header.elements, *this));
  progress = configuration.CString() + configuration.size();
  return {};
}

}  // namespace lumvo::network::iscsi
