// The boot maintenance manager: the setup form set in which the user adds, deletes and orders boot and driver options,
// chooses the next boot and the time-out, the console devices and the serial terminals' settings and the console
// text mode, and can boot a file directly. The setup application registers it once, with its file explorer:
//
//   BootMaintenanceManager maintenance(explorer);
//   TRY(maintenance.Register());
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "boot/load_option.h"
#include "setup/explorer/explorer.h"
#include "setup/pages/maintenance/maintenance.texts.h"
#include "uefi/lumvo/setup_classes.h"

namespace lumvo::setup::pages::maintenance {

inline constexpr EFI_GUID BootMaintenanceFormsGuid = "642237C7-35D4-472D-8365-12E0CCF27A22"_guid;
inline constexpr EFI_GUID BootMaintenancePathGuid = "165A028F-0BB2-4B5F-8747-77592E3F6499"_guid;
inline constexpr TerminatedText kBmmDataName = u"BmmData";

// Of every menu, of the consoles and terminals together, and of the order arrays.
inline constexpr size_t kMenuCapacity = 100;
inline constexpr uint32_t kBootNextNone = 0x10000;

// The form set's buffer store.
struct [[gnu::packed]] BmmData {
  uint16_t boot_timeout;
  uint8_t reserved0[2];
  uint32_t boot_next;  // A position in the boot-option menu, or kBootNextNone.
  uint8_t reserved1[518];
  uint8_t console_input[kMenuCapacity];  // The console menu's entries, then the terminals.
  uint8_t console_output[kMenuCapacity];
  uint8_t standard_error[kMenuCapacity];
  uint8_t reserved2[2];
  uint32_t boot_order[kMenuCapacity];  // Option number + 1; 0 ends the list.
  uint32_t driver_order[kMenuCapacity];
  uint8_t boot_delete[kMenuCapacity];
  uint8_t driver_delete[kMenuCapacity];
  uint8_t boot_delete_confirmed[kMenuCapacity];
  uint8_t driver_delete_confirmed[kMenuCapacity];
  uint8_t baud_rate[kMenuCapacity];  // Indices into the tables, per terminal.
  uint8_t data_bits[kMenuCapacity];
  uint8_t stop_bits[kMenuCapacity];
  uint8_t parity[kMenuCapacity];
  uint8_t terminal_type[kMenuCapacity];
  uint8_t flow_control[kMenuCapacity];
  uint8_t reserved3[32];
  uint16_t console_mode;
  CHAR16 boot_description[100];
  CHAR16 boot_optional_data[127];
  CHAR16 driver_description[100];
  CHAR16 driver_optional_data[127];
  uint8_t boot_option_edited;
  uint8_t driver_option_edited;
  uint8_t reserved4;
  uint8_t driver_reconnect;
  uint8_t reserved5[2];
};
static_assert(sizeof(BmmData) == 3576);
static_assert(offsetof(BmmData, console_input) == 526 && offsetof(BmmData, boot_order) == 828);
static_assert(offsetof(BmmData, boot_delete) == 1628 && offsetof(BmmData, baud_rate) == 2028);
static_assert(offsetof(BmmData, flow_control) == 2528 && offsetof(BmmData, console_mode) == 2660);
static_assert(offsetof(BmmData, boot_description) == 2662 && offsetof(BmmData, driver_description) == 3116);
static_assert(offsetof(BmmData, driver_optional_data) == 3316 && offsetof(BmmData, driver_reconnect) == 3573);

// The serial line's four settings, as the UART node of a path holds them.
struct UartSettings {
  uint64_t baud_rate = 115'200;
  uint8_t data_bits = 8;
  uint8_t parity = 1;
  uint8_t stop_bits = 1;

  bool operator==(const UartSettings&) const = default;
};

// The table index of each setting, and back; an unknown value gives the index 0.
struct UartIndices {
  uint8_t baud_rate = 0;
  uint8_t data_bits = 3;
  uint8_t parity = 0;
  uint8_t stop_bits = 0;
};
UartIndices IndicesOfUartSettings(const UartSettings& settings);
UartSettings UartSettingsOfIndices(const UartIndices& indices);

// The UID of the 16550 node just in front of the path's UART node.
std::optional<uint32_t> UartIdOfDevicePath(DevicePathView path);

// A copy of the path whose UART nodes (only the first, if asked) carry the settings.
Result<DevicePath> WriteUartSettingsToPath(DevicePathView path, const UartSettings& settings, bool first_only);

// The text after the path text's last '\'.
Result<String> LastPathComponentText(DevicePathView path);

// Each console menu and what BmmData calls it.
enum ConsoleIndex : uint8_t { kConsoleIn, kConsoleOut, kConsoleErr, kConsoleKinds };

// The forms. A link to a form is a question with the form's id.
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

// The part of a form that is built at run time lies between the label of the form's id and the end label; the main
// form's between labels of its own.
inline constexpr uint16_t kEndLabel = 0xFFFF;
inline constexpr uint16_t kMainStartLabel = 0xFFFC;
inline constexpr uint16_t kMainEndLabel = 0xFFFD;

// A link on a menu form, to another form.
struct MenuLink {
  FormId form;
  EFI_STRING_ID prompt;
};

}  // namespace lumvo::setup::pages::maintenance

// Made once, with the manager's other code.
extern template class lumvo::base::BufferFormDriver<lumvo::setup::pages::maintenance::BmmData>;

namespace lumvo::setup::pages::maintenance {

class BootMaintenanceManager final : public BufferFormDriver<BmmData> {
 public:
  // The explorer is the application's, registered before the manager.
  explicit constexpr BootMaintenanceManager(explorer::FileExplorer& explorer)
      : BufferFormDriver(texts, {.list_guid = BootMaintenanceFormsGuid, .path_guid = BootMaintenancePathGuid},
                         {kStoreId, BootMaintenanceFormsGuid, kBmmDataName}),
        explorer_(explorer) {}

  // The text size of the setup screens, which the console-mode page changes.
  struct TextSize {
    size_t columns = 80;
    size_t rows = 25;
  };

 private:
  static constexpr EFI_VARSTORE_ID kStoreId = 0x1000;

  struct OptionEntry {
    boot::LoadOptionRecord record;
    bool is_boot_next = false;
    bool deleted = false;
    bool legacy = false;
    String display;
    String help;
  };

  struct ConsoleEntry {
    size_t index;
    DevicePath path;
    bool active;
    String display;
  };

  struct TerminalEntry {
    uint32_t uid;
    DevicePath serial_path;  // The handle's, with the settings in its UART node.
    UartSettings settings;
    uint8_t flow_control = 0;
    uint8_t terminal_type = 0;
    bool is_console[kConsoleKinds] = {};
    String display;
  };

  // A form of the form set, in the set's order: a menu of links, or a form with content of its own, or one that is
  // built at run time whole.
  struct Form {
    FormId id;
    EFI_STRING_ID title;
    void (*content)(const BootMaintenanceManager& manager, IfrOpcodeStream& forms) = nullptr;
    std::span<const MenuLink> links = {};
    EFI_QUESTION_ID back_link = 0;
    LabelSection BootMaintenanceManager::* section = nullptr;  // What is built at run time, if anything.
    // Builds it when the user follows a link to the form; null where something else builds it.
    Result<void> (*build)(BootMaintenanceManager& manager) = nullptr;
  };
  static const Form kForms[];

  // What the boot options and the driver options each have: a menu, forms, questions and fields of BmmData.
  using Marks = decltype(BmmData::boot_delete);
  using OrderArray = decltype(BmmData::boot_order);
  using DescriptionText = decltype(BmmData::boot_description);
  using OptionalDataText = decltype(BmmData::boot_optional_data);
  static_assert(std::is_same_v<decltype(BmmData::driver_delete), Marks> &&
                std::is_same_v<decltype(BmmData::driver_order), OrderArray> &&
                std::is_same_v<decltype(BmmData::driver_description), DescriptionText> &&
                std::is_same_v<decltype(BmmData::driver_optional_data), OptionalDataText>);
  struct OptionPages {
    Vector<OptionEntry> BootMaintenanceManager::* menu;
    Text name;  // The start of the description that a new option gets when the user types none.
    FormId new_form;
    FormId delete_form;
    FormId order_form;
    EFI_QUESTION_ID description_question;
    EFI_QUESTION_ID data_question;
    EFI_QUESTION_ID commit_question;
    EFI_QUESTION_ID discard_question;
    // Where the fields lie, as the questions name them; each is of the type beside it.
    size_t delete_marks;     // Marks
    size_t confirmed_marks;  // Marks
    size_t order;            // OrderArray
    size_t description;      // DescriptionText
    size_t optional_data;    // OptionalDataText
    size_t edited;           // uint8_t
  };
  static const OptionPages kOptionPages[2];  // The boot options', then the driver options'.
  static const OptionPages& PagesOf(boot::LoadOptionKind kind);

  // The field at one of those offsets, of its type.
  template <class Field>
  static Field& FieldAt(BmmData& data, size_t offset) {
    return *reinterpret_cast<Field*>(reinterpret_cast<uint8_t*>(&data) + offset);
  }
  template <class Field>
  static const Field& FieldAt(const BmmData& data, size_t offset) {
    return *reinterpret_cast<const Field*>(reinterpret_cast<const uint8_t*>(&data) + offset);
  }

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  // Builds the menus from the variables and fills BmmData.
  Result<void> OnRegister() override;
  Result<BmmData> LoadSettings() override { return committed_; }
  Result<void> SaveSettings(const BmmData& submitted) override;

  // The menus, from the variables and the handles.
  Result<void> BuildOptionMenu(boot::LoadOptionKind kind);
  Result<void> BuildTerminalMenu();
  Result<void> BuildConsoleMenu(ConsoleIndex console);
  void SyncUartSettingsFromPath(DevicePathView path);
  void MatchTerminalTypes();
  TerminalEntry* TerminalWithUid(uint32_t uid);
  Result<DevicePath> TerminalPath(const TerminalEntry& terminal) const;

  // BmmData from the menus.
  void InitializeBmmData();
  void FillOrderArrays(BmmData& data) const;
  void FillBootNextIndex(BmmData& data) const;
  uint16_t CurrentTextModeIndex() const;
  void FillConsoleMarks(BmmData& data) const;
  void ApplyConsoleCheckboxes(const BmmData& data, ConsoleIndex console);
  void ApplyComSettings(const BmmData& data);

  // The pages.
  void AppendNewOptionFields(IfrOpcodeStream& forms, boot::LoadOptionKind kind) const;
  Result<void> RefreshOptionMenus();
  Result<void> BuildMainPage();
  Result<void> RebuildBmmPage(EFI_FORM_ID page);
  Result<void> BuildDeletePage(boot::LoadOptionKind kind);
  Result<void> BuildOptionOrderPage(boot::LoadOptionKind kind);
  Result<void> BuildConsoleSelectPage(ConsoleIndex console);
  Result<void> BuildComListPage();
  Result<void> BuildComTerminalPage(size_t terminal);
  Result<void> BuildTextModePage();
  Result<void> OnChanging(QuestionEvent event);
  Result<void> OnChanged(QuestionEvent event);
  void TrackPage(EFI_QUESTION_ID question);
  void DropUncommittedDeleteMarks(BmmData& data);
  Result<bool> OpenNewOptionPage(boot::LoadOptionKind kind);
  Result<void> BootFromChosenFile();

  // Applying what was submitted, a step for each kind of field.
  Result<void> ApplyBootNext(const BmmData& submitted);
  Result<void> ApplyDeletions(const BmmData& submitted, boot::LoadOptionKind kind);
  Result<void> ApplyOptionOrder(const BmmData& submitted, boot::LoadOptionKind kind);
  Result<void> ApplyTextMode(const BmmData& submitted);
  Result<void> ApplyConsoles(const BmmData& submitted);
  Result<void> ApplyNewOption(const BmmData& submitted, boot::LoadOptionKind kind);
  Result<void> RebuildConsoleVariable(ConsoleIndex console) const;

  explorer::FileExplorer& explorer_;
  BmmData committed_{};
  Vector<OptionEntry> boot_options_;
  Vector<OptionEntry> driver_options_;
  Vector<ConsoleEntry> consoles_[kConsoleKinds];
  Vector<TerminalEntry> terminals_;
  std::optional<DevicePath> new_option_path_;
  size_t shown_terminal_ = 0;
  EFI_FORM_ID current_page_ = kMainForm;
  EFI_FORM_ID previous_page_ = kMainForm;
  bool commit_page_ = false;
  bool main_opened_ = false;
  TextSize setup_text_size_;

  static constexpr FormLabels PageLabels(FormId page) { return {BootMaintenanceFormsGuid, page, page, kEndLabel}; }
  LabelSection& SectionOf(FormId page);

  LabelSection main_section_{{BootMaintenanceFormsGuid, kMainForm, kMainStartLabel, kMainEndLabel}};
  LabelSection new_boot_section_{PageLabels(kNewBootForm)};
  LabelSection new_driver_section_{PageLabels(kNewDriverForm)};
  LabelSection boot_delete_section_{PageLabels(kBootDeleteForm)};
  LabelSection boot_order_section_{PageLabels(kBootOrderForm)};
  LabelSection driver_delete_section_{PageLabels(kDriverDeleteForm)};
  LabelSection driver_order_section_{PageLabels(kDriverOrderForm)};
  LabelSection console_input_section_{PageLabels(kConsoleInputForm)};
  LabelSection console_output_section_{PageLabels(kConsoleOutputForm)};
  LabelSection standard_error_section_{PageLabels(kStandardErrorForm)};
  LabelSection com_list_section_{PageLabels(kComListForm)};
  LabelSection com_terminal_section_{PageLabels(kComTerminalForm)};
  LabelSection text_mode_section_{PageLabels(kTextModeForm)};
};

}  // namespace lumvo::setup::pages::maintenance
