// The boot maintenance manager: the setup form set in which the user adds, deletes and orders boot and driver options,
// chooses the next boot and the time-out, the console devices and the serial terminals' settings and the console
// text mode, and can boot a file directly. The setup application installs it once:
//
//   BootMaintenanceManager maintenance;
//   TRY(maintenance.InstallBootMaintenance(explorer));
//   ...
//   maintenance.RemoveBootMaintenance();
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "boot/load_option.h"
#include "setup/explorer/explorer.h"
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

}  // namespace lumvo::setup::pages::maintenance

// Made once, with the manager's other code.
extern template class lumvo::base::BufferFormDriver<lumvo::setup::pages::maintenance::BmmData>;

namespace lumvo::setup::pages::maintenance {

class BootMaintenanceManager final : public BufferFormDriver<BmmData> {
 public:
  constexpr BootMaintenanceManager() : BufferFormDriver({kStoreId, BootMaintenanceFormsGuid, kBmmDataName}) {}

  // Registers the form set on a new handle, builds the menus from the variables and fills BmmData. The explorer
  // is the application's, already registered.
  Result<void> InstallBootMaintenance(explorer::FileExplorer& explorer);
  void RemoveBootMaintenance();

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

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<BmmData> LoadSettings() override { return committed_; }
  Result<void> SaveSettings(const BmmData& submitted) override;

  // The menus, from the variables and the handles.
  Result<void> BuildBootOptionMenu();
  Result<void> BuildDriverOptionMenu();
  Result<Vector<OptionEntry>> BuildOptionMenu(boot::LoadOptionKind kind) const;
  Result<void> BuildTerminalMenu();
  Result<void> BuildConsoleMenu(ConsoleIndex console);
  void SyncUartSettingsFromPath(DevicePathView path);
  void MatchTerminalTypes();
  TerminalEntry* TerminalWithUid(uint32_t uid);
  Result<DevicePath> TerminalPath(const TerminalEntry& terminal) const;

  // BmmData from the menus.
  void InitializeBmmData();
  void FillBootOrderArray(BmmData& data) const;
  void FillDriverOrderArray(BmmData& data) const;
  void FillBootNextIndex(BmmData& data) const;
  uint16_t CurrentTextModeIndex() const;
  void FillConsoleMarks(BmmData& data) const;
  void ApplyConsoleCheckboxes(const BmmData& data, ConsoleIndex console);
  void ApplyComSettings(const BmmData& data);

  // The pages.
  Result<void> RefreshOptionMenus();
  Result<void> BuildMainPage();
  Result<void> RebuildBmmPage(EFI_FORM_ID page);
  Result<void> BuildDeletePage(bool boot);
  Result<void> BuildOptionOrderPage(bool boot);
  Result<void> BuildConsoleSelectPage(ConsoleIndex console);
  Result<void> BuildComListPage();
  Result<void> BuildComTerminalPage(size_t terminal);
  Result<void> BuildTextModePage();
  Result<void> OnChanging(QuestionEvent event);
  Result<void> OnChanged(QuestionEvent event);
  void TrackPage(EFI_QUESTION_ID question);
  void DropUncommittedDeleteMarks(BmmData& data);
  Result<bool> OpenNewOptionPage(bool boot);
  Result<void> BootFromChosenFile();

  // Applying what was submitted, a step for each kind of field.
  Result<void> ApplyBootNext(const BmmData& submitted);
  Result<void> ApplyDeletions(const BmmData& submitted, bool boot);
  Result<void> ApplyOptionOrder(const BmmData& submitted, bool boot);
  Result<void> ApplyTextMode(const BmmData& submitted);
  Result<void> ApplyConsoles(const BmmData& submitted);
  Result<void> ApplyNewOption(const BmmData& submitted, bool boot);
  Result<void> RebuildConsoleVariable(ConsoleIndex console) const;

  explorer::FileExplorer* explorer_ = nullptr;
  BmmData committed_{};
  Vector<OptionEntry> boot_options_;
  Vector<OptionEntry> driver_options_;
  Vector<ConsoleEntry> consoles_[kConsoleKinds];
  Vector<TerminalEntry> terminals_;
  std::optional<DevicePath> new_option_path_;
  size_t shown_terminal_ = 0;
  EFI_FORM_ID current_page_ = 0x1001;
  EFI_FORM_ID previous_page_ = 0x1001;
  bool commit_page_ = false;
  bool main_opened_ = false;
  TextSize setup_text_size_;

  // The part of a page that is built at run time: between the label of the page's id and the end label.
  static constexpr FormLabels PageLabels(EFI_FORM_ID page) { return {BootMaintenanceFormsGuid, page, page, 0xFFFF}; }
  LabelSection& SectionOf(EFI_FORM_ID page);

  LabelSection main_section_{{BootMaintenanceFormsGuid, 0x1001, 0xFFFC, 0xFFFD}};
  LabelSection new_boot_section_{PageLabels(0x1002)};
  LabelSection new_driver_section_{PageLabels(0x100E)};
  LabelSection boot_delete_section_{PageLabels(0x1003)};
  LabelSection boot_order_section_{PageLabels(0x1004)};
  LabelSection driver_delete_section_{PageLabels(0x1006)};
  LabelSection driver_order_section_{PageLabels(0x1007)};
  LabelSection console_sections_[kConsoleKinds] = {LabelSection(PageLabels(0x1009)), LabelSection(PageLabels(0x100A)),
                                                   LabelSection(PageLabels(0x100B))};
  LabelSection com_list_section_{PageLabels(0x1017)};
  LabelSection com_terminal_section_{PageLabels(0x1018)};
  LabelSection text_mode_section_{PageLabels(0x1021)};
};

}  // namespace lumvo::setup::pages::maintenance
