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

// The questions of their own. A link to a form has the form's id, so every question below kFirstNonLinkQuestion is
// taken for one.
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
  kFirstNonLinkQuestion = 0x10FF,
  kFirstTerminalLink = 0x5000,
  kLastTerminalLink = 0x5FFF,
};

// The questions built at run time lie this far past their field.
constexpr EFI_QUESTION_ID kFieldQuestions = 0x1200;
constexpr EFI_QUESTION_ID QuestionAt(size_t offset) { return static_cast<EFI_QUESTION_ID>(kFieldQuestions + offset); }
constexpr EFI_QUESTION_ID kBootNextQuestion = QuestionAt(offsetof(BmmData, boot_next));
constexpr EFI_QUESTION_ID kTextModeQuestion = QuestionAt(offsetof(BmmData, console_mode));

constexpr FormId kConsoleSelectForms[] = {kConsoleInputForm, kConsoleOutputForm, kStandardErrorForm};
constexpr size_t kConsoleMarkOffsets[] = {offsetof(BmmData, console_input), offsetof(BmmData, console_output),
                                          offsetof(BmmData, standard_error)};

// The lengths that a new option's texts may have.
constexpr uint8_t kShortestDescription = 6;
constexpr uint8_t kLongestDescription = 75;
constexpr uint8_t kLongestOptionalData = 120;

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

namespace {

using Manager = BootMaintenanceManager;

constexpr MenuLink kBootOptionLinks[] = {
    {kNewBootForm, kAddBootOption}, {kBootDeleteForm, kDeleteBootOption}, {kBootOrderForm, kChangeBootOrder}};
constexpr MenuLink kDriverOptionLinks[] = {{kAddDriverForm, kAddDriverOption},
                                           {kDriverDeleteForm, kDeleteDriverOption},
                                           {kDriverOrderForm, kChangeDriverOrder}};
constexpr MenuLink kAddDriverLinks[] = {{kNewDriverForm, kAddDriverFromFile}};
constexpr MenuLink kConsoleLinks[] = {{kConsoleInputForm, kInputPage},
                                      {kConsoleOutputForm, kOutputPage},
                                      {kStandardErrorForm, kErrorPage},
                                      {kTextModeForm, kTextModePage},
                                      {kComListForm, kComPage}};

void AppendRunTimePart(IfrOpcodeStream& forms, FormId id) {
  forms.AppendGuidLabelOpcode(id);
  forms.AppendGuidLabelOpcode(kEndLabel);
}

}  // namespace

const Manager::Form Manager::kForms[] = {
    {.id = kMainForm,
     .title = kTitle,
     .content =
         [](const Manager&, IfrOpcodeStream& forms) {
           forms.AppendHiddenAction({kMainOpenedQuestion, kBlank, kBlank, {}, EFI_IFR_FLAG_CALLBACK});
           forms.AppendGuidLabelOpcode(kMainStartLabel);
           forms.AppendGuidLabelOpcode(kMainEndLabel);
         },
     .section = &Manager::main_section_},
    {.id = kBootOptionsForm, .title = kBootOptions, .links = kBootOptionLinks, .back_link = kBackFromBootOptions},
    {.id = kDriverOptionsForm,
     .title = kDriverOptions,
     .links = kDriverOptionLinks,
     .back_link = kBackFromDriverOptions},
    {.id = kAddDriverForm, .title = kAddDriverOption, .links = kAddDriverLinks, .back_link = kBackFromAddDriver},
    {.id = kConsoleForm, .title = kConsoleOptions, .links = kConsoleLinks, .back_link = kBackFromConsoles},
    // OpenNewOptionPage builds the run-time part of these two, once the user has chosen the file.
    {.id = kNewBootForm,
     .title = kNewBootOption,
     .content =
         [](const Manager& manager, IfrOpcodeStream& forms) {
           AppendRunTimePart(forms, kNewBootForm);
           manager.AppendNewOptionFields(forms, LoadOptionKind::kBoot);
         },
     .section = &Manager::new_boot_section_},
    {.id = kNewDriverForm,
     .title = kNewDriverOption,
     .content =
         [](const Manager& manager, IfrOpcodeStream& forms) {
           AppendRunTimePart(forms, kNewDriverForm);
           manager.AppendNewOptionFields(forms, LoadOptionKind::kDriver);
         },
     .section = &Manager::new_driver_section_},
    {.id = kBootDeleteForm,
     .title = kDeleteBootOption,
     .section = &Manager::boot_delete_section_,
     .build = [](Manager& manager) { return manager.BuildDeletePage(LoadOptionKind::kBoot); }},
    {.id = kBootOrderForm,
     .title = kChangeBootOrder,
     .section = &Manager::boot_order_section_,
     .build = [](Manager& manager) { return manager.BuildOptionOrderPage(LoadOptionKind::kBoot); }},
    {.id = kDriverDeleteForm,
     .title = kDeleteDriverOption,
     .section = &Manager::driver_delete_section_,
     .build = [](Manager& manager) { return manager.BuildDeletePage(LoadOptionKind::kDriver); }},
    {.id = kDriverOrderForm,
     .title = kChangeDriverOrder,
     .section = &Manager::driver_order_section_,
     .build = [](Manager& manager) { return manager.BuildOptionOrderPage(LoadOptionKind::kDriver); }},
    {.id = kConsoleInputForm,
     .title = kInputPage,
     .section = &Manager::console_input_section_,
     .build = [](Manager& manager) { return manager.BuildConsoleSelectPage(kConsoleIn); }},
    {.id = kConsoleOutputForm,
     .title = kOutputPage,
     .section = &Manager::console_output_section_,
     .build = [](Manager& manager) { return manager.BuildConsoleSelectPage(kConsoleOut); }},
    {.id = kStandardErrorForm,
     .title = kErrorPage,
     .section = &Manager::standard_error_section_,
     .build = [](Manager& manager) { return manager.BuildConsoleSelectPage(kConsoleErr); }},
    {.id = kComListForm,
     .title = kComPage,
     .section = &Manager::com_list_section_,
     .build = [](Manager& manager) { return manager.BuildComListPage(); }},
    // The link to a terminal builds this one, for that terminal.
    {.id = kComTerminalForm, .title = kComTitle, .section = &Manager::com_terminal_section_},
    {.id = kTextModeForm,
     .title = kTextModePage,
     .section = &Manager::text_mode_section_,
     .build = [](Manager& manager) { return manager.BuildTextModePage(); }},
};

const Manager::OptionPages Manager::kOptionPages[] = {
    {.menu = &Manager::boot_options_,
     .name = u"Boot",
     .new_form = kNewBootForm,
     .delete_form = kBootDeleteForm,
     .order_form = kBootOrderForm,
     .description_question = kBootDescriptionQuestion,
     .data_question = kBootDataQuestion,
     .commit_question = kCommitBootQuestion,
     .discard_question = kDiscardBootQuestion,
     .delete_marks = offsetof(BmmData, boot_delete),
     .confirmed_marks = offsetof(BmmData, boot_delete_confirmed),
     .order = offsetof(BmmData, boot_order),
     .description = offsetof(BmmData, boot_description),
     .optional_data = offsetof(BmmData, boot_optional_data),
     .edited = offsetof(BmmData, boot_option_edited)},
    {.menu = &Manager::driver_options_,
     .name = u"Driver",
     .new_form = kNewDriverForm,
     .delete_form = kDriverDeleteForm,
     .order_form = kDriverOrderForm,
     .description_question = kDriverDescriptionQuestion,
     .data_question = kDriverDataQuestion,
     .commit_question = kCommitDriverQuestion,
     .discard_question = kDiscardDriverQuestion,
     .delete_marks = offsetof(BmmData, driver_delete),
     .confirmed_marks = offsetof(BmmData, driver_delete_confirmed),
     .order = offsetof(BmmData, driver_order),
     .description = offsetof(BmmData, driver_description),
     .optional_data = offsetof(BmmData, driver_optional_data),
     .edited = offsetof(BmmData, driver_option_edited)},
};

const Manager::OptionPages& BootMaintenanceManager::PagesOf(LoadOptionKind kind) {
  return kind == LoadOptionKind::kBoot ? kOptionPages[0] : kOptionPages[1];
}

LabelSection& BootMaintenanceManager::SectionOf(FormId page) {
  const auto* form = std::ranges::find(kForms, page, &Form::id);
  return form != std::end(kForms) && form->section != nullptr ? this->*form->section : new_boot_section_;
}

// A menu ends with a link back to the main form; a form that is neither a menu nor has content of its own is built at
// run time whole.
void BootMaintenanceManager::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(BootMaintenanceFormsGuid, kTitle, kTitleHelp, FrontPageMenuClassGuid, [&] {
    DeclareStore(forms);
    for (const Form& form : kForms) {
      forms.AppendForm(form.id, form.title, [&] {
        if (form.content != nullptr) return form.content(*this, forms);
        if (form.links.empty()) return AppendRunTimePart(forms, form.id);
        for (const MenuLink& link : form.links) {
          forms.AppendGotoOpcode({link.form, link.prompt, link.prompt, {}, EFI_IFR_FLAG_CALLBACK}, link.form);
        }
        forms.AppendSubtitleOpcode(kBlank);
        forms.AppendGotoOpcode({form.back_link, kGoBack, kGoBack}, kMainForm);
      });
    }
  });
}

// The texts that the user types for a new option, and how to end the page.
void BootMaintenanceManager::AppendNewOptionFields(IfrOpcodeStream& forms, LoadOptionKind kind) const {
  const OptionPages& pages = PagesOf(kind);
  forms.AppendStringQuestion(
      {pages.description_question, kDescription, kDescriptionHelp, Field(pages.description), EFI_IFR_FLAG_CALLBACK},
      kShortestDescription, kLongestDescription);
  forms.AppendStringQuestion(
      {pages.data_question, kOptionalData, kOptionalDataHelp, Field(pages.optional_data), EFI_IFR_FLAG_CALLBACK}, 0,
      kLongestOptionalData);
  if (kind == LoadOptionKind::kDriver) {
    forms.AppendCheckboxOpcode(
        {kReconnectQuestion, kReconnect, kReconnectHelp, Field(offsetof(BmmData, driver_reconnect))}, true);
  }
  forms.AppendSubtitleOpcode(kBlank);
  forms.AppendActionOpcode({pages.commit_question, kCommit, kCommitHelp});
  forms.AppendActionOpcode({pages.discard_question, kDiscard, kDiscardHelp});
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
        EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, {.minimum = 0, .maximum = UINT16_MAX, .step = 0});
  });
}

Result<void> BootMaintenanceManager::RebuildBmmPage(EFI_FORM_ID page) {
  const auto* form = std::ranges::find(kForms, page, &Form::id);
  return form != std::end(kForms) && form->build != nullptr ? form->build(*this) : Result<void>();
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
Result<void> BootMaintenanceManager::BuildDeletePage(LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  Vector<OptionEntry>& menu = this->*pages.menu;
  BmmData edited = TRY(ReadEditedSettings());
  Marks& marks = FieldAt<Marks>(edited, pages.delete_marks);
  const Marks& confirmed = FieldAt<Marks>(edited, pages.confirmed_marks);
  const size_t base = pages.delete_marks;
  const size_t count = std::min(menu.size(), kMenuCapacity);
  for (size_t index = 0; index < count; ++index) {
    menu[index].deleted = false;
    if (marks[index] != 0 && confirmed[index] == 0) marks[index] = 0;
  }
  TRY(WriteEditedSettings(edited));
  commit_page_ = true;
  LabelSection& section = SectionOf(pages.delete_form);
  return section.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < count; ++index) {
      const OptionEntry& entry = menu[index];
      if (kind == LoadOptionKind::kBoot && entry.legacy) continue;
      section.AppendCheckboxOpcode({QuestionAt(base + index), section.AddString(entry.display.View()),
                                    section.AddString(entry.help.View()), Field(base + index), EFI_IFR_FLAG_CALLBACK});
    }
    FinishBmmPageWithCommitActions(section);
  });
}

// The options in the order that is being edited; values without an option are passed over.
Result<void> BootMaintenanceManager::BuildOptionOrderPage(LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  const Vector<OptionEntry>& menu = this->*pages.menu;
  const BmmData edited = TRY(ReadEditedSettings());
  const OrderArray& order = FieldAt<OrderArray>(edited, pages.order);
  commit_page_ = true;
  LabelSection& section = SectionOf(pages.order_form);
  return section.Rebuild(hii_handle(), [&] {
    const Question question{QuestionAt(pages.order), kChangeOrder, kChangeOrder, Field(pages.order)};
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
  LabelSection& section = SectionOf(kConsoleSelectForms[console]);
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
    one_of(offsetof(BmmData, data_bits), kDataBits, texts(kDataBitsTexts, UartIndices{}.data_bits));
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
  if (target >= kFirstNonLinkQuestion) return;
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
    if (!TRY(OpenNewOptionPage(question == kNewBootForm ? LoadOptionKind::kBoot : LoadOptionKind::kDriver))) {
      return EFI_ABORTED;
    }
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
  for (const OptionPages& pages : kOptionPages) {
    const EFI_QUESTION_ID first = QuestionAt(pages.delete_marks);
    if (question < first || question >= first + kMenuCapacity) continue;
    return edit(
        [&](BmmData& data) { FieldAt<Marks>(data, pages.confirmed_marks)[question - first] = event.value.b ? 1 : 0; });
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
Result<bool> BootMaintenanceManager::OpenNewOptionPage(LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  auto chosen = TRY(explorer_.PickFileThroughExplorer(u".efi"));
  if (!chosen) return false;
  new_option_path_ = std::move(chosen);
  BmmData edited = TRY(ReadEditedSettings());
  if (!FieldAt<uint8_t>(edited, pages.edited)) {
    std::ranges::fill(FieldAt<DescriptionText>(edited, pages.description), 0);
    std::ranges::fill(FieldAt<OptionalDataText>(edited, pages.optional_data), 0);
    TRY(WriteEditedSettings(edited));
  }
  const String name = TRY(LastPathComponentText(*new_option_path_));
  LabelSection& section = SectionOf(pages.new_form);
  TRY(section.Rebuild(hii_handle(), [&] { section.AppendSubtitleOpcode(section.AddString(name.View())); }));
  return true;
}

// Boots the chosen file as an option that is not stored; the user comes back here if it returns.
Result<void> BootMaintenanceManager::BootFromChosenFile() {
  const auto chosen = TRY(explorer_.PickFileThroughExplorer(u".efi"));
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
