// The boot maintenance manager's menus, built from the variables and the serial ports, and BmmData filled from them.
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "boot/consoles.h"
#include "boot/global_variables.h"
#include "boot/option_store.h"
#include "pcd/client.h"
#include "setup/pages/maintenance/maintenance.h"
#include "setup/pages/maintenance/maintenance.texts.h"
#include "uefi/protocol/serial_io.h"
#include "uefi/protocol/simple_text_output.h"

template class lumvo::base::BufferFormDriver<lumvo::setup::pages::maintenance::BmmData>;

namespace lumvo::setup::pages::maintenance {
namespace {

using namespace boot;

constexpr uint64_t kBaudRates[] = {115200, 57600, 38400, 19200, 9600, 7200, 4800, 3600, 2400, 2000,
                                   1800,   1200,  600,   300,   150,  134,  110,  75,   50};
constexpr uint8_t kSmallestDataBits = 5;
constexpr uint8_t kDataBitsChoices = 4;
constexpr uint8_t kParityChoices = 5;    // The UART's parity 1 to 5.
constexpr uint8_t kStopBitsChoices = 3;  // The UART's stop bits 1 to 3.
constexpr ConsoleKind kConsoleKindOf[] = {kConsoleInput, kConsoleOutput, kStandardError};

// The last node of a terminal's path names its type.
bool IsTerminalTypeNode(DevicePathNode node) {
  const auto* vendor = node.As<MESSAGING_VENDOR_DEVICE_PATH>();
  return vendor != nullptr &&
         std::ranges::find(kTerminalTypeGuids, EFI_GUID{vendor->Guid}) != std::end(kTerminalTypeGuids);
}

// A console device that is a serial terminal, which the terminal menu has.
bool IsSerialTerminal(DevicePathView path) {
  return !path.empty() && IsTerminalTypeNode(path.Last()) && UartIdOfDevicePath(path).has_value();
}

PathInstances ReadConsoleInstances(TerminatedText name) {
  return ReadPathInstances(name, EFI_GLOBAL_VARIABLE).value_or(PathInstances());
}

}  // namespace

UartIndices IndicesOfUartSettings(const UartSettings& settings) {
  UartIndices indices;
  const auto* rate = std::ranges::find(kBaudRates, settings.baud_rate);
  indices.baud_rate = rate == std::end(kBaudRates) ? 0 : static_cast<uint8_t>(rate - std::begin(kBaudRates));
  const auto in_range = [](uint8_t value, uint8_t first, uint8_t count) {
    return value >= first && value - first < count ? static_cast<uint8_t>(value - first) : uint8_t{0};
  };
  indices.data_bits = in_range(settings.data_bits, kSmallestDataBits, kDataBitsChoices);
  indices.parity = in_range(settings.parity, 1, kParityChoices);
  indices.stop_bits = in_range(settings.stop_bits, 1, kStopBitsChoices);
  return indices;
}

UartSettings UartSettingsOfIndices(const UartIndices& indices) {
  return {.baud_rate = kBaudRates[indices.baud_rate < std::size(kBaudRates) ? indices.baud_rate : 0],
          .data_bits = static_cast<uint8_t>(kSmallestDataBits + std::min<uint8_t>(indices.data_bits, 3)),
          .parity = static_cast<uint8_t>(1 + std::min<uint8_t>(indices.parity, kParityChoices - 1)),
          .stop_bits = static_cast<uint8_t>(1 + std::min<uint8_t>(indices.stop_bits, kStopBitsChoices - 1))};
}

std::optional<uint32_t> UartIdOfDevicePath(DevicePathView path) {
  std::optional<DevicePathNode> previous;
  for (const DevicePathNode node : path) {
    if (node.Is<UART_DEVICE_PATH>() && previous && IsUartAcpiNode(*previous)) {
      return previous->As<ACPI_HID_DEVICE_PATH>()->UID;
    }
    previous = node;
  }
  return std::nullopt;
}

Result<String> LastPathComponentText(DevicePathView path) {
  const String text = TRY(DevicePathToDisplayText(path));
  const size_t slash = text.View().rfind(u'\\');
  return String::From(slash == Text::npos ? text.View() : text.View().substr(slash + 1));
}

// Copies of the path in which the UART nodes (only the first, if asked) carry the settings.
Result<DevicePath> WriteUartSettingsToPath(DevicePathView path, const UartSettings& settings, bool first_only) {
  DevicePathBuilder builder;
  bool written = false;
  for (const DevicePathNode node : path) {
    const auto* uart = node.As<UART_DEVICE_PATH>();
    if (uart == nullptr || (first_only && written)) {
      builder.Append(node);
      continue;
    }
    UART_DEVICE_PATH changed = *uart;
    changed.BaudRate = settings.baud_rate;
    changed.DataBits = settings.data_bits;
    changed.Parity = settings.parity;
    changed.StopBits = settings.stop_bits;
    builder.AppendNode(changed, node.Tail<UART_DEVICE_PATH>());
    written = true;
  }
  return builder.Finish();
}

Result<void> BootMaintenanceManager::OnRegister() {
  current_page_ = previous_page_ = kMainForm;
  TRY(BuildOptionMenu(LoadOptionKind::kBoot));
  TRY(BuildOptionMenu(LoadOptionKind::kDriver));
  TRY(BuildTerminalMenu());
  for (const ConsoleKind& kind : kConsoleKindOf) {
    for (const DevicePath& instance : ReadConsoleInstances(kind.variable)) SyncUartSettingsFromPath(instance);
  }
  MatchTerminalTypes();
  for (const ConsoleIndex console : {kConsoleIn, kConsoleOut, kConsoleErr}) TRY(BuildConsoleMenu(console));
  InitializeBmmData();
  return {};
}

Result<void> BootMaintenanceManager::BuildOptionMenu(LoadOptionKind kind) {
  const bool boot = kind == LoadOptionKind::kBoot;
  const OptionOrder order = TRY(ReadOptionOrder(kind));
  std::optional<uint16_t> boot_next;
  if (const auto next = ReadBootNext(); boot && next) boot_next = *next;
  Vector<OptionEntry> menu;
  for (const uint16_t number : order) {
    // A variable that is missing or malformed is passed over, and left as it is.
    auto record = ReadLoadOptionVariable(kind, number);
    if (!record || (boot && (!record->IsActive() || record->IsHidden()))) continue;
    OptionEntry entry{.is_boot_next = boot_next == number, .legacy = record->LegacyDeviceType().has_value()};
    entry.display = TRY(record->description.Clone());
    entry.help = DevicePathToDisplayText(record->file_path).value_or(String());
    entry.record = *std::move(record);
    TRY(menu.Append(std::move(entry)));
  }
  this->*PagesOf(kind).menu = std::move(menu);
  return {};
}

// The serial ports in the order of their UIDs; ports whose path names no 16550 are not terminals.
Result<void> BootMaintenanceManager::BuildTerminalMenu() {
  terminals_ = {};
  const auto handles = HandlesWith(EFI_SERIAL_IO_PROTOCOL::kGuid);
  if (!handles) return {};
  for (const EFI_HANDLE handle : *handles) {
    const auto path = DevicePathOfHandle(handle);
    const std::optional<uint32_t> uid = path ? UartIdOfDevicePath(*path) : std::nullopt;
    if (!uid) continue;
    TerminalEntry terminal{.uid = *uid, .serial_path = TRY(CloneDevicePath(*path))};
    const auto serial = ProtocolOn<EFI_SERIAL_IO_PROTOCOL>(handle);
    if (serial && (*serial)->Mode != nullptr) {
      const SERIAL_IO_MODE& mode = *(*serial)->Mode;
      terminal.settings = {mode.BaudRate, static_cast<uint8_t>(mode.DataBits), static_cast<uint8_t>(mode.Parity),
                           static_cast<uint8_t>(mode.StopBits)};
    } else if (const auto uart = path->Find<UART_DEVICE_PATH>()) {
      const auto* node = uart->As<UART_DEVICE_PATH>();
      terminal.settings = {node->BaudRate, node->DataBits, node->Parity, node->StopBits};
    }
    terminal.display = DevicePathToDisplayText(*path).value_or(String());
    TRY(terminals_.Append(std::move(terminal)));
  }
  // By UID, ports of one UID in the order found; an insertion needs no buffer, and the ports are few.
  for (auto next = terminals_.begin(); next != terminals_.end(); ++next) {
    const auto place = std::upper_bound(terminals_.begin(), next, next->uid,
                                        [](uint32_t uid, const TerminalEntry& terminal) { return uid < terminal.uid; });
    std::rotate(place, next, next + 1);
  }
  return {};
}

BootMaintenanceManager::TerminalEntry* BootMaintenanceManager::TerminalWithUid(uint32_t uid) {
  return terminals_.FindIf([&](const TerminalEntry& terminal) { return terminal.uid == uid; });
}

// Settings that a console variable gives a terminal override those of its port. A UID that no port has names nothing.
void BootMaintenanceManager::SyncUartSettingsFromPath(DevicePathView path) {
  std::optional<uint32_t> uid;
  for (const DevicePathNode node : path) {
    if (IsUartAcpiNode(node)) uid = node.As<ACPI_HID_DEVICE_PATH>()->UID;
    const auto* uart = node.As<UART_DEVICE_PATH>();
    TerminalEntry* terminal = uart != nullptr && uid ? TerminalWithUid(*uid) : nullptr;
    if (terminal == nullptr) continue;
    terminal->settings = {uart->BaudRate, uart->DataBits, uart->Parity, uart->StopBits};
    if (auto rewritten = WriteUartSettingsToPath(terminal->serial_path, terminal->settings, true)) {
      terminal->serial_path = *std::move(rewritten);
    }
  }
}

Result<DevicePath> BootMaintenanceManager::TerminalPath(const TerminalEntry& terminal) const {
  return DevicePathBuilder()
      .Append(terminal.serial_path)
      .AppendNode(MESSAGING_VENDOR_DEVICE_PATH{.Guid = kTerminalTypeGuids[terminal.terminal_type]})
      .Finish();
}

// The last type whose terminal path a console variable holds wins.
void BootMaintenanceManager::MatchTerminalTypes() {
  PathInstances in_use[kConsoleKinds];
  for (size_t console = 0; console < kConsoleKinds; ++console) {
    in_use[console] = ReadConsoleInstances(kConsoleKindOf[console].variable);
  }
  for (TerminalEntry& terminal : terminals_) {
    std::ranges::fill(terminal.is_console, false);
    uint8_t found_type = 0;
    for (uint8_t type = 0; type < std::size(kTerminalTypeGuids); ++type) {
      terminal.terminal_type = type;
      const auto path = TerminalPath(terminal);
      if (!path) continue;
      for (size_t console = 0; console < kConsoleKinds; ++console) {
        if (!DevicePathHasInstance(in_use[console], *path)) continue;
        terminal.is_console[console] = true;
        found_type = type;
      }
    }
    terminal.terminal_type = found_type;
  }
}

Result<void> BootMaintenanceManager::BuildConsoleMenu(ConsoleIndex console) {
  consoles_[console] = {};
  const ConsoleKind& kind = kConsoleKindOf[console];
  const auto possible = ReadPathInstances(kind.devices_variable, EFI_GLOBAL_VARIABLE);
  if (!possible) return {};
  const PathInstances in_use = ReadConsoleInstances(kind.variable);
  for (size_t index = 0; index < possible->size(); ++index) {
    const DevicePath& instance = (*possible)[index];
    if (IsSerialTerminal(instance)) continue;
    TRY(consoles_[console].Append({.index = index,
                                   .path = TRY(CloneDevicePath(instance)),
                                   .active = DevicePathHasInstance(in_use, instance),
                                   .display = DevicePathToDisplayText(instance).value_or(String())}));
  }
  return {};
}

void BootMaintenanceManager::InitializeBmmData() {
  BmmData data{};
  FillBootNextIndex(data);
  data.boot_timeout = pcd::ReadPcd(kPcdBootTimeout);
  FillOrderArrays(data);
  data.console_mode = CurrentTextModeIndex();
  FillConsoleMarks(data);
  for (size_t index = 0; index < std::min(terminals_.size(), kMenuCapacity); ++index) {
    const TerminalEntry& terminal = terminals_[index];
    const UartIndices indices = IndicesOfUartSettings(terminal.settings);
    data.baud_rate[index] = indices.baud_rate;
    data.data_bits[index] = indices.data_bits;
    data.parity[index] = indices.parity;
    data.stop_bits[index] = indices.stop_bits;
    data.terminal_type[index] = terminal.terminal_type;
    data.flow_control[index] = terminal.flow_control;
  }
  data.driver_reconnect = 1;
  committed_ = data;
}

void BootMaintenanceManager::FillBootNextIndex(BmmData& data) const {
  data.boot_next = kBootNextNone;
  for (size_t position = 0; position < boot_options_.size(); ++position) {
    if (boot_options_[position].is_boot_next) data.boot_next = static_cast<uint32_t>(position);
  }
}

namespace {

// Of legacy entries of one device type in a row, only the first.
template <class Menu>
void FillOrderArray(std::span<uint32_t, kMenuCapacity> array, const Menu& menu) {
  std::ranges::fill(array, 0);
  size_t filled = 0;
  std::optional<uint16_t> last_legacy_type;
  for (const auto& entry : menu) {
    if (filled == kMenuCapacity) break;
    const std::optional<uint16_t> legacy_type = entry.record.LegacyDeviceType();
    if (legacy_type && legacy_type == last_legacy_type) continue;
    last_legacy_type = legacy_type;
    array[filled++] = static_cast<uint32_t>(entry.record.number + 1);
  }
}

}  // namespace

void BootMaintenanceManager::FillOrderArrays(BmmData& data) const {
  for (const OptionPages& pages : kOptionPages)
    FillOrderArray(FieldAt<OrderArray>(data, pages.order), this->*pages.menu);
}

uint16_t BootMaintenanceManager::CurrentTextModeIndex() const {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable().ConOut;
  if (output == nullptr || output->Mode == nullptr) return 0;
  for (int32_t mode = 0; mode < output->Mode->MaxMode; ++mode) {
    size_t columns = 0;
    size_t rows = 0;
    if (EFI_ERROR(output->QueryMode(output, static_cast<size_t>(mode), &columns, &rows))) continue;
    if (columns == setup_text_size_.columns && rows == setup_text_size_.rows) return static_cast<uint16_t>(mode);
  }
  return 0;
}

namespace {

std::span<uint8_t, kMenuCapacity> ConsoleMarks(BmmData& data, ConsoleIndex console) {
  switch (console) {
    case kConsoleIn: return data.console_input;
    case kConsoleOut: return data.console_output;
    default: return data.standard_error;
  }
}

}  // namespace

// The console menu's entries, then the terminals, together no more than the array holds.
void BootMaintenanceManager::FillConsoleMarks(BmmData& data) const {
  for (const ConsoleIndex console : {kConsoleIn, kConsoleOut, kConsoleErr}) {
    const auto marks = ConsoleMarks(data, console);
    size_t position = 0;
    for (const ConsoleEntry& entry : consoles_[console]) {
      if (position == kMenuCapacity) break;
      marks[position++] = entry.active;
    }
    for (const TerminalEntry& terminal : terminals_) {
      if (position == kMenuCapacity) break;
      marks[position++] = terminal.is_console[console];
    }
  }
}

void BootMaintenanceManager::ApplyConsoleCheckboxes(const BmmData& data, ConsoleIndex console) {
  BmmData copy = data;
  const auto marks = ConsoleMarks(copy, console);
  size_t position = 0;
  for (ConsoleEntry& entry : consoles_[console]) {
    if (position == kMenuCapacity) return;
    entry.active = marks[position++] != 0;
  }
  for (TerminalEntry& terminal : terminals_) {
    if (position == kMenuCapacity) return;
    terminal.is_console[console] = marks[position++] != 0;
  }
}

void BootMaintenanceManager::ApplyComSettings(const BmmData& data) {
  for (size_t index = 0; index < std::min(terminals_.size(), kMenuCapacity); ++index) {
    TerminalEntry& terminal = terminals_[index];
    terminal.settings = UartSettingsOfIndices(
        {data.baud_rate[index], data.data_bits[index], data.parity[index], data.stop_bits[index]});
    terminal.terminal_type = data.terminal_type[index] < std::size(kTerminalTypeGuids) ? data.terminal_type[index] : 0;
    terminal.flow_control = data.flow_control[index];
    if (auto rewritten = WriteUartSettingsToPath(terminal.serial_path, terminal.settings, true)) {
      terminal.serial_path = *std::move(rewritten);
    }
  }
}

Result<void> BootMaintenanceManager::RebuildConsoleVariable(ConsoleIndex console) const {
  PathInstances instances;
  for (const ConsoleEntry& entry : consoles_[console]) {
    if (entry.active) TRY(instances.Append(TRY(CloneDevicePath(entry.path))));
  }
  for (const TerminalEntry& terminal : terminals_) {
    if (!terminal.is_console[console]) continue;
    const DevicePath path = TRY(TerminalPath(terminal));
    TRY(instances.Append(TRY(WriteUartSettingsToPath(path, terminal.settings, true))));
  }
  // One write, so that a failure leaves the old value.
  return WritePathInstances(kConsoleKindOf[console].variable, EFI_GLOBAL_VARIABLE, kPersistentVariable, instances);
}

}  // namespace lumvo::setup::pages::maintenance
