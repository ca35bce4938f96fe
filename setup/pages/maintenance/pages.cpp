// The boot maintenance manager's forms: the fixed pages, the parts that are built each time a page is entered, and
// what the questions do while the user edits. Nothing the user edits takes effect before it is committed.
#include "base/hii/popup_box.h"
#include "base/hii/registered_forms.h"
#include "base/image/image.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "boot/automatic_options.h"
#include "boot/boot.h"
#include "setup/pages/maintenance/maintenance.h"
#include "setup/pages/maintenance/maintenance.texts.h"
#include "uefi/lumvo/form_presenter.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::setup::pages::maintenance {
namespace {

using namespace boot;

enum FormId : EFI_FORM_ID {
  kMainForm = 0x1001,
  kNewBootForm = 0x1002,
  kBootDeleteForm = 0x1003,
  kBootOrderForm = 0x1004,
  kAddDriverForm = 0x1005,
  kDriverDeleteForm = 0x1006,
  kDriverOrderForm = 0x1007,
  kConsoleForm = 0x1008,
  kConsoleInputForm = 0x1009,
  kConsoleOutputForm = 0x100A,
  kStandardErrorForm = 0x100B,
  kNewDriverForm = 0x100E,
  kBootOptionsForm = 0x1014,
  kDriverOptionsForm = 0x1015,
  kComListForm = 0x1017,
  kComTerminalForm = 0x1018,
  kTextModeForm = 0x1021,
};

// The links to the forms have the forms' ids.
enum QuestionId : EFI_QUESTION_ID {
  kBackFromBootOptions = 1,
  kBackFromDriverOptions = 2,
  kBackFromConsoles = 3,
  kReconnectQuestion = 4,
  kBackFromAddDriver = 5,
  kTimeoutQuestion = 0x1012,
  kCommitQuestion = 0x110B,
  kDiscardQuestion = 0x110C,
  kBootFromFileQuestion = 0x110D,
  kBootDescriptionQuestion = 0x110F,
  kBootDataQuestion = 0x1110,
  kDriverDescriptionQuestion = 0x1111,
  kDriverDataQuestion = 0x1112,
  kCommitBootQuestion = 0x1113,
  kDiscardBootQuestion = 0x1114,
  kCommitDriverQuestion = 0x1115,
  kDiscardDriverQuestion = 0x1116,
  kMainOpenedQuestion = 0x1117,
  kFirstTerminalLink = 0x5000,
  kLastTerminalLink = 0x5FFF,
};

// The questions built at run time are 0x1200 past their field.
constexpr EFI_QUESTION_ID QuestionAt(size_t offset) { return static_cast<EFI_QUESTION_ID>(0x1200 + offset); }
constexpr EFI_QUESTION_ID kBootNextQuestion = QuestionAt(offsetof(BmmData, boot_next));
constexpr EFI_QUESTION_ID kFirstBootDelete = QuestionAt(offsetof(BmmData, boot_delete));
constexpr EFI_QUESTION_ID kFirstDriverDelete = QuestionAt(offsetof(BmmData, driver_delete));
constexpr EFI_QUESTION_ID kBootOrderQuestion = QuestionAt(offsetof(BmmData, boot_order));
constexpr EFI_QUESTION_ID kDriverOrderQuestion = QuestionAt(offsetof(BmmData, driver_order));
constexpr EFI_QUESTION_ID kTextModeQuestion = QuestionAt(offsetof(BmmData, console_mode));

constexpr EFI_FORM_ID kConsolePages[] = {kConsoleInputForm, kConsoleOutputForm, kStandardErrorForm};
constexpr size_t kConsoleMarkOffsets[] = {offsetof(BmmData, console_input), offsetof(BmmData, console_output),
                                          offsetof(BmmData, standard_error)};

constexpr const char16_t* kBaudRateTexts[] = {u"115200", u"57600", u"38400", u"19200", u"9600", u"7200", u"4800",
                                              u"3600",   u"2400",  u"2000",  u"1800",  u"1200", u"600",  u"300",
                                              u"150",    u"134",   u"110",   u"75",    u"50"};
constexpr const char16_t* kDataBitsTexts[] = {u"5", u"6", u"7", u"8"};
constexpr const char16_t* kTerminalTypeTexts[] = {u"PC_ANSI", u"VT_100",   u"VT_100_PLUS", u"VT_UTF8", u"TTY_TERM",
                                                  u"LINUX",   u"XTERM_R6", u"VT_400",      u"SCO"};

constexpr size_t kTextCapacity = 100;

bool IsResetPending() {
  const auto* extras = FindProtocolInterface<BrowserExtrasInterface>();
  return extras != nullptr && extras->IsResetRequired != nullptr && extras->IsResetRequired();
}

}  // namespace

LabelSection& BootMaintenanceManager::SectionOf(EFI_FORM_ID page) {
  switch (page) {
    case kBootOrderForm: return boot_order_section_;
    case kDriverOrderForm: return driver_order_section_;
    case kBootDeleteForm: return boot_delete_section_;
    case kDriverDeleteForm: return driver_delete_section_;
    case kConsoleInputForm: return console_sections_[kConsoleIn];
    case kConsoleOutputForm: return console_sections_[kConsoleOut];
    case kStandardErrorForm: return console_sections_[kConsoleErr];
    case kComListForm: return com_list_section_;
    case kComTerminalForm: return com_terminal_section_;
    case kTextModeForm: return text_mode_section_;
    case kNewDriverForm: return new_driver_section_;
    default: return new_boot_section_;
  }
}

void BootMaintenanceManager::BuildForms(IfrOpcodeStream& forms) {
  const auto link = [&](EFI_FORM_ID form, EFI_STRING_ID prompt, EFI_STRING_ID help) {
    forms.AppendGotoOpcode({form, prompt, help, {}, EFI_IFR_FLAG_CALLBACK}, form);
  };
  const auto back_link = [&](EFI_QUESTION_ID id) {
    forms.AppendSubtitleOpcode(kBlank);
    forms.AppendGotoOpcode({id, kGoBack, kGoBack}, kMainForm);
  };
  const auto dynamic_form = [&](EFI_FORM_ID form, EFI_STRING_ID title) {
    forms.AppendForm(form, title, [&] {
      forms.AppendGuidLabelOpcode(form);
      forms.AppendGuidLabelOpcode(0xFFFF);
    });
  };
  const auto new_option_form = [&](EFI_FORM_ID form, EFI_STRING_ID title, bool boot) {
    forms.AppendForm(form, title, [&] {
      forms.AppendGuidLabelOpcode(form);
      forms.AppendGuidLabelOpcode(0xFFFF);
      const size_t description = boot ? offsetof(BmmData, boot_description) : offsetof(BmmData, driver_description);
      const size_t data = boot ? offsetof(BmmData, boot_optional_data) : offsetof(BmmData, driver_optional_data);
      forms.AppendStringQuestion({boot ? kBootDescriptionQuestion : kDriverDescriptionQuestion, kDescription,
                                  kDescriptionHelp, Field(description), EFI_IFR_FLAG_CALLBACK},
                                 6, 75);
      forms.AppendStringQuestion({boot ? kBootDataQuestion : kDriverDataQuestion, kOptionalData, kOptionalDataHelp,
                                  Field(data), EFI_IFR_FLAG_CALLBACK},
                                 0, 120);
      if (!boot) {
        forms.AppendCheckboxOpcode(
            {kReconnectQuestion, kReconnect, kReconnectHelp, Field(offsetof(BmmData, driver_reconnect))}, true);
      }
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendActionOpcode({boot ? kCommitBootQuestion : kCommitDriverQuestion, kCommit, kCommitHelp});
      forms.AppendActionOpcode({boot ? kDiscardBootQuestion : kDiscardDriverQuestion, kDiscard, kDiscardHelp});
    });
  };

  forms.AppendFormSet(BootMaintenanceFormsGuid, kTitle, kTitleHelp, FrontPageMenuClassGuid, [&] {
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kTitle, [&] {
      forms.AppendHiddenAction({kMainOpenedQuestion, kBlank, kBlank, {}, EFI_IFR_FLAG_CALLBACK});
      forms.AppendGuidLabelOpcode(0xFFFC);
      forms.AppendGuidLabelOpcode(0xFFFD);
    });
    forms.AppendForm(kBootOptionsForm, kBootOptions, [&] {
      link(kNewBootForm, kAddBootOption, kAddBootOption);
      link(kBootDeleteForm, kDeleteBootOption, kDeleteBootOption);
      link(kBootOrderForm, kChangeBootOrder, kChangeBootOrder);
      back_link(kBackFromBootOptions);
    });
    forms.AppendForm(kDriverOptionsForm, kDriverOptions, [&] {
      link(kAddDriverForm, kAddDriverOption, kAddDriverOption);
      link(kDriverDeleteForm, kDeleteDriverOption, kDeleteDriverOption);
      link(kDriverOrderForm, kChangeDriverOrder, kChangeDriverOrder);
      back_link(kBackFromDriverOptions);
    });
    forms.AppendForm(kAddDriverForm, kAddDriverOption, [&] {
      link(kNewDriverForm, kAddDriverFromFile, kAddDriverFromFile);
      back_link(kBackFromAddDriver);
    });
    forms.AppendForm(kConsoleForm, kConsoleOptions, [&] {
      link(kConsoleInputForm, kInputPage, kInputPage);
      link(kConsoleOutputForm, kOutputPage, kOutputPage);
      link(kStandardErrorForm, kErrorPage, kErrorPage);
      link(kTextModeForm, kTextModePage, kTextModePage);
      link(kComListForm, kComPage, kComPage);
      back_link(kBackFromConsoles);
    });
    new_option_form(kNewBootForm, kNewBootOption, true);
    new_option_form(kNewDriverForm, kNewDriverOption, false);
    dynamic_form(kBootDeleteForm, kDeleteBootOption);
    dynamic_form(kBootOrderForm, kChangeBootOrder);
    dynamic_form(kDriverDeleteForm, kDeleteDriverOption);
    dynamic_form(kDriverOrderForm, kChangeDriverOrder);
    dynamic_form(kConsoleInputForm, kInputPage);
    dynamic_form(kConsoleOutputForm, kOutputPage);
    dynamic_form(kStandardErrorForm, kErrorPage);
    dynamic_form(kComListForm, kComPage);
    dynamic_form(kComTerminalForm, kComTitle);
    dynamic_form(kTextModeForm, kTextModePage);
  });
}

// The links to the other pages, and the two settings of the next boots. Built at each entry, so that the boot-next
// choices are those of the menu as it is now.
Result<void> BootMaintenanceManager::BuildMainPage() {
  Vector<FormSet> linked;
  if (const auto lists = ListAllHiiHandles(EFI_HII_PACKAGE_FORMS)) {
    for (const EFI_HII_HANDLE list : *lists) {
      auto forms = RegisteredForms::Of(list);
      if (!forms) continue;
      for (FormSet& form_set : forms->form_sets) {
        if (form_set.HasClass(BootMaintenanceMenuClassGuid)) TRY(linked.Append(std::move(form_set)));
      }
    }
  }
  return main_section_.Rebuild(hii_handle(), [&] {
    const auto link = [&](EFI_FORM_ID form, EFI_STRING_ID prompt, EFI_STRING_ID help) {
      main_section_.AppendGotoOpcode({form, prompt, help, {}, EFI_IFR_FLAG_CALLBACK}, form);
    };
    link(kBootOptionsForm, kBootOptions, kBootOptionsHelp);
    link(kDriverOptionsForm, kDriverOptions, kDriverOptionsHelp);
    link(kConsoleForm, kConsoleOptions, kConsoleOptionsHelp);
    main_section_.AppendGotoOpcode({kBootFromFileQuestion, kBootFromFile, kBootFromFileHelp, {}, EFI_IFR_FLAG_CALLBACK},
                                   kMainForm);
    for (const FormSet& form_set : linked) {
      main_section_.AppendCrossFormSetGotoOpcode({0, kBlank, kBlank}, form_set.Guid());
    }
    main_section_.AppendSubtitleOpcode(kBlank);
    if (!boot_options_.empty()) {
      const Question boot_next{kBootNextQuestion, kBootNext, kBootNextHelp, Field(offsetof(BmmData, boot_next))};
      main_section_.AppendOneOfOpcode(boot_next, EFI_IFR_NUMERIC_SIZE_4, [&] {
        bool any = false;
        for (size_t position = 0; position < boot_options_.size(); ++position) {
          const OptionEntry& entry = boot_options_[position];
          any |= entry.is_boot_next;
          main_section_.AppendOneOfOptionOpcode(main_section_.AddString(entry.display.View()), position,
                                                entry.is_boot_next);
        }
        main_section_.AppendOneOfOptionOpcode(kNoBootNext, kBootNextNone, !any);
      });
    }
    main_section_.AppendNumericQuestion(
        {kTimeoutQuestion, kTimeout, kTimeoutHelp, Field(offsetof(BmmData, boot_timeout)), EFI_IFR_FLAG_CALLBACK},
        EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, {.minimum = 0, .maximum = 0xFFFF, .step = 0});
  });
}

Result<void> BootMaintenanceManager::RebuildBmmPage(EFI_FORM_ID page) {
  switch (page) {
    case kBootOrderForm: return BuildOptionOrderPage(true);
    case kDriverOrderForm: return BuildOptionOrderPage(false);
    case kBootDeleteForm: return BuildDeletePage(true);
    case kDriverDeleteForm: return BuildDeletePage(false);
    case kConsoleInputForm: return BuildConsoleSelectPage(kConsoleIn);
    case kConsoleOutputForm: return BuildConsoleSelectPage(kConsoleOut);
    case kStandardErrorForm: return BuildConsoleSelectPage(kConsoleErr);
    case kComListForm: return BuildComListPage();
    case kTextModeForm: return BuildTextModePage();
    default: return {};
  }
}

namespace {

// The commit and discard actions end every page that is built at run time.
void FinishBmmPageWithCommitActions(LabelSection& section) {
  section.AppendSubtitleOpcode(kBlank);
  section.AppendActionOpcode({kCommitQuestion, kCommit, kBlank});
  section.AppendActionOpcode({kDiscardQuestion, kDiscard, kDiscard});
}

}  // namespace

// A checkbox for each option that can be deleted. Marks that another visit left unconfirmed are dropped.
Result<void> BootMaintenanceManager::BuildDeletePage(bool boot) {
  Vector<OptionEntry>& menu = boot ? boot_options_ : driver_options_;
  BmmData edited = TRY(ReadEditedSettings());
  uint8_t* marks = boot ? edited.boot_delete : edited.driver_delete;
  const uint8_t* confirmed = boot ? edited.boot_delete_confirmed : edited.driver_delete_confirmed;
  const size_t base = boot ? offsetof(BmmData, boot_delete) : offsetof(BmmData, driver_delete);
  const size_t count = std::min(menu.size(), kMenuCapacity);
  for (size_t index = 0; index < count; ++index) {
    menu[index].deleted = false;
    if (marks[index] != 0 && confirmed[index] == 0) marks[index] = 0;
  }
  TRY(WriteEditedSettings(edited));
  commit_page_ = true;
  LabelSection& section = SectionOf(boot ? kBootDeleteForm : kDriverDeleteForm);
  return section.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < count; ++index) {
      const OptionEntry& entry = menu[index];
      if (boot && entry.legacy) continue;
      section.AppendCheckboxOpcode({QuestionAt(base + index), section.AddString(entry.display.View()),
                                    section.AddString(entry.help.View()), Field(base + index), EFI_IFR_FLAG_CALLBACK});
    }
    FinishBmmPageWithCommitActions(section);
  });
}

// The options in the order that is being edited; values without an option are passed over.
Result<void> BootMaintenanceManager::BuildOptionOrderPage(bool boot) {
  const Vector<OptionEntry>& menu = boot ? boot_options_ : driver_options_;
  const BmmData edited = TRY(ReadEditedSettings());
  const uint32_t* order = boot ? edited.boot_order : edited.driver_order;
  const size_t offset = boot ? offsetof(BmmData, boot_order) : offsetof(BmmData, driver_order);
  commit_page_ = true;
  LabelSection& section = SectionOf(boot ? kBootOrderForm : kDriverOrderForm);
  return section.Rebuild(hii_handle(), [&] {
    const Question question{boot ? kBootOrderQuestion : kDriverOrderQuestion, kChangeOrder, kChangeOrder,
                            Field(offset)};
    section.AppendOrderedList(question, EFI_IFR_NUMERIC_SIZE_4, kMenuCapacity, [&] {
      for (size_t index = 0; index < kMenuCapacity && order[index] != 0; ++index) {
        const OptionEntry* entry =
            menu.FindIf([&](const OptionEntry& option) { return option.record.number + 1 == order[index]; });
        if (entry != nullptr) section.AppendOneOfOptionOpcode(section.AddString(entry->display.View()), order[index]);
      }
    });
    FinishBmmPageWithCommitActions(section);
  });
}

Result<void> BootMaintenanceManager::BuildConsoleSelectPage(ConsoleIndex console) {
  commit_page_ = true;
  const size_t base = kConsoleMarkOffsets[console];
  LabelSection& section = SectionOf(kConsolePages[console]);
  return section.Rebuild(hii_handle(), [&] {
    size_t position = 0;
    const auto checkbox = [&](Text display, bool active) {
      section.AppendCheckboxOpcode({QuestionAt(base + position), section.AddString(display), kConsoleHelp,
                                    Field(base + position), EFI_IFR_FLAG_CALLBACK},
                                   active);
      ++position;
    };
    for (const ConsoleEntry& entry : consoles_[console]) {
      if (position == kMenuCapacity) break;
      checkbox(entry.display.View(), entry.active);
    }
    for (const TerminalEntry& terminal : terminals_) {
      if (position == kMenuCapacity) break;
      checkbox(terminal.display.View(), terminal.is_console[console]);
    }
    FinishBmmPageWithCommitActions(section);
  });
}

Result<void> BootMaintenanceManager::BuildComListPage() {
  commit_page_ = true;
  LabelSection& section = SectionOf(kComListForm);
  return section.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < std::min(terminals_.size(), kMenuCapacity); ++index) {
      section.AppendGotoOpcode({static_cast<EFI_QUESTION_ID>(kFirstTerminalLink + index),
                                section.AddString(terminals_[index].display.View()),
                                kBlank,
                                {},
                                EFI_IFR_FLAG_CALLBACK},
                               kComTerminalForm);
    }
    FinishBmmPageWithCommitActions(section);
  });
}

Result<void> BootMaintenanceManager::BuildComTerminalPage(size_t terminal) {
  commit_page_ = true;
  shown_terminal_ = terminal;
  LabelSection& section = SectionOf(kComTerminalForm);
  return section.Rebuild(hii_handle(), [&] {
    const auto one_of = [&](size_t field, EFI_STRING_ID prompt, auto options) {
      const size_t offset = field + terminal;
      section.AppendOneOfOpcode({QuestionAt(offset), prompt, prompt, Field(offset), EFI_IFR_FLAG_CALLBACK},
                                EFI_IFR_NUMERIC_SIZE_1, options);
    };
    const auto texts = [&](std::span<const char16_t* const> names, size_t default_index) {
      return [&section, names, default_index] {
        for (size_t index = 0; index < names.size(); ++index) {
          section.AppendOneOfOptionOpcode(section.AddString(Text(names[index])), index, index == default_index);
        }
      };
    };
    const auto ids = [&](std::initializer_list<EFI_STRING_ID> names) {
      return [&section, names] {
        size_t index = 0;
        for (const EFI_STRING_ID name : names) section.AppendOneOfOptionOpcode(name, index, index == 0), ++index;
      };
    };
    one_of(offsetof(BmmData, baud_rate), kBaudRate, texts(kBaudRateTexts, 0));
    one_of(offsetof(BmmData, data_bits), kDataBits, texts(kDataBitsTexts, 3));
    one_of(offsetof(BmmData, parity), kParity, ids({kNone, kEven, kOdd, kMark, kSpace}));
    one_of(offsetof(BmmData, stop_bits), kStopBits, ids({kOne, kOneAndAHalf, kTwo}));
    one_of(offsetof(BmmData, terminal_type), kTerminalType, texts(kTerminalTypeTexts, 0));
    one_of(offsetof(BmmData, flow_control), kFlowControl, ids({kNone, kHardware}));
    FinishBmmPageWithCommitActions(section);
  });
}

// The text modes that the console accepts.
Result<void> BootMaintenanceManager::BuildTextModePage() {
  commit_page_ = true;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable().ConOut;
  const int32_t modes = output == nullptr || output->Mode == nullptr ? 0 : output->Mode->MaxMode;
  LabelSection& section = SectionOf(kTextModeForm);
  return section.Rebuild(hii_handle(), [&] {
    const Question question{kTextModeQuestion, kTextMode, kTextMode, Field(offsetof(BmmData, console_mode)),
                            EFI_IFR_FLAG_RESET_REQUIRED};
    section.AppendOneOfOpcode(question, EFI_IFR_NUMERIC_SIZE_2, [&] {
      for (int32_t mode = 0; mode < modes; ++mode) {
        size_t columns = 0;
        size_t rows = 0;
        if (EFI_ERROR(output->QueryMode(output, static_cast<size_t>(mode), &columns, &rows))) continue;
        CHAR16 text[kTextCapacity];
        const size_t length = FormatWide(text, u"%d x %d", uint64_t{columns}, uint64_t{rows});
        section.AppendOneOfOptionOpcode(section.AddString(Text(text, length)), static_cast<uint64_t>(mode),
                                        mode == committed_.console_mode);
      }
    });
    FinishBmmPageWithCommitActions(section);
  });
}

Result<void> BootMaintenanceManager::OnQuestion(QuestionEvent event) {
  switch (event.action) {
    case EFI_BROWSER_ACTION_FORM_OPEN:
      if (event.question != kMainOpenedQuestion) return {};
      if (!main_opened_) {
        main_opened_ = true;
        RefreshAutoBootOptions();
        TRY(RefreshOptionMenus());
      }
      return BuildMainPage();
    case EFI_BROWSER_ACTION_CHANGING: return OnChanging(event);
    case EFI_BROWSER_ACTION_CHANGED: return OnChanged(event);
    default: return EFI_UNSUPPORTED;
  }
}

// The page that the question leads to becomes the current one. Entering a page by its link ends the visit to a
// delete page, so its marks are unconfirmed from then on.
void BootMaintenanceManager::TrackPage(EFI_QUESTION_ID question) {
  EFI_FORM_ID target = question;
  if (question == kCommitQuestion || question == kDiscardQuestion) target = kMainForm;
  if (question >= kFirstTerminalLink && question <= kLastTerminalLink) target = kComTerminalForm;
  if (target >= 0x10FF) return;
  previous_page_ = std::exchange(current_page_, target);
  commit_page_ = false;
  if (target != question) return;
  auto edited = ReadEditedSettings();
  if (!edited) return;
  if (target != kBootDeleteForm) std::ranges::fill(edited->boot_delete_confirmed, 0);
  if (target != kDriverDeleteForm) std::ranges::fill(edited->driver_delete_confirmed, 0);
  Ignore(WriteEditedSettings(*edited));
}

Result<void> BootMaintenanceManager::OnChanging(QuestionEvent event) {
  const EFI_QUESTION_ID question = event.question;
  if (question == kNewBootForm || question == kNewDriverForm) {
    // Without a file there is no page to go to.
    if (!TRY(OpenNewOptionPage(question == kNewBootForm))) return EFI_ABORTED;
    TrackPage(question);
    return {};
  }
  if (question == kBootFromFileQuestion) {
    TRY(BootFromChosenFile());
    return EFI_ABORTED;  // The user stays where they were.
  }
  TrackPage(question);
  if (question >= kFirstTerminalLink && question <= kLastTerminalLink) {
    const size_t terminal = question - kFirstTerminalLink;
    if (terminal >= std::min(terminals_.size(), kMenuCapacity)) return EFI_NOT_FOUND;
    return BuildComTerminalPage(terminal);
  }
  return RebuildBmmPage(question);
}

Result<void> BootMaintenanceManager::OnChanged(QuestionEvent event) {
  const EFI_QUESTION_ID question = event.question;
  const auto edit = [&](auto change) -> Result<void> {
    BmmData edited = TRY(ReadEditedSettings());
    change(edited);
    return WriteEditedSettings(edited);
  };
  switch (question) {
    case kCommitQuestion:
    case kCommitBootQuestion:
    case kCommitDriverQuestion:
      TRY(edit([&](BmmData& data) {
        DropUncommittedDeleteMarks(data);
        if (question == kCommitBootQuestion) data.boot_option_edited = 0;
        if (question == kCommitDriverQuestion) data.driver_option_edited = 0;
      }));
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
      return {};
    case kDiscardQuestion:
    case kDiscardBootQuestion:
    case kDiscardDriverQuestion:
      // The browser goes back to what was committed, where new options have no text and reconnect is set.
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
      return {};
    case kBootDescriptionQuestion:
    case kBootDataQuestion: return edit([](BmmData& data) { data.boot_option_edited = 1; });
    case kDriverDescriptionQuestion:
    case kDriverDataQuestion: return edit([](BmmData& data) { data.driver_option_edited = 1; });
    default: break;
  }
  const auto confirm = [&](EFI_QUESTION_ID first, uint8_t(BmmData::* marks)[kMenuCapacity]) -> Result<void> {
    const size_t index = question - first;
    return edit([&](BmmData& data) { (data.*marks)[index] = event.value.b ? 1 : 0; });
  };
  if (question >= kFirstBootDelete && question < kFirstBootDelete + kMenuCapacity) {
    return confirm(kFirstBootDelete, &BmmData::boot_delete_confirmed);
  }
  if (question >= kFirstDriverDelete && question < kFirstDriverDelete + kMenuCapacity) {
    return confirm(kFirstDriverDelete, &BmmData::driver_delete_confirmed);
  }
  // Console marks and serial settings stay in the edited copy until they are committed.
  return {};
}

// Committing from a page other than a delete page keeps only the marks that were confirmed on their page.
void BootMaintenanceManager::DropUncommittedDeleteMarks(BmmData& data) {
  for (size_t index = 0; index < kMenuCapacity; ++index) {
    if (previous_page_ != kBootDeleteForm && data.boot_delete_confirmed[index] == 0) data.boot_delete[index] = 0;
    if (previous_page_ != kDriverDeleteForm && data.driver_delete_confirmed[index] == 0) {
      data.driver_delete[index] = 0;
    }
  }
}

// Has the user choose the file, and says whether one was chosen. Its name heads the page.
Result<bool> BootMaintenanceManager::OpenNewOptionPage(bool boot) {
  if (explorer_ == nullptr) return EFI_NOT_READY;
  auto chosen = TRY(explorer_->PickFileThroughExplorer(u".efi"));
  if (!chosen) return false;
  new_option_path_ = std::move(chosen);
  BmmData edited = TRY(ReadEditedSettings());
  if (!(boot ? edited.boot_option_edited : edited.driver_option_edited)) {
    std::ranges::fill(boot ? edited.boot_description : edited.driver_description, 0);
    std::ranges::fill(boot ? edited.boot_optional_data : edited.driver_optional_data, 0);
    TRY(WriteEditedSettings(edited));
  }
  const String name = TRY(LastPathComponentText(*new_option_path_));
  LabelSection& section = SectionOf(boot ? kNewBootForm : kNewDriverForm);
  TRY(section.Rebuild(hii_handle(), [&] { section.AppendSubtitleOpcode(section.AddString(name.View())); }));
  return true;
}

// Boots the chosen file as an option that is not stored; the user comes back here if it returns.
Result<void> BootMaintenanceManager::BootFromChosenFile() {
  if (explorer_ == nullptr) return EFI_NOT_READY;
  const auto chosen = TRY(explorer_->PickFileThroughExplorer(u".efi"));
  if (!chosen) return {};
  const String name = TRY(LastPathComponentText(*chosen));
  LoadOptionRecord option =
      TRY(InitLoadOptionRecord(kLoadOptionNumberUnassigned, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE, name, *chosen));
  if (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable().ConOut) Ignore(output->ClearScreen(output));
  if (IsResetPending()) {
    ShowPopupBoxUntilEnter(
        {kResetNeeded.Fetch().value_or(String()).View(), kPressEnter.Fetch().value_or(String()).View()});
    RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  }
  BootLoadOption(option);
  return {};
}

}  // namespace lumvo::setup::pages::maintenance
