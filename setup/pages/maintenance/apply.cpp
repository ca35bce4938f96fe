// Applying a committed BmmData: each field that differs from what the variables hold becomes variable writes. The
// first failure stops the rest; what was done before it stays done.
#include "base/image/image.h"
#include "base/print/format.h"
#include "boot/global_variables.h"
#include "boot/option_store.h"
#include "setup/pages/maintenance/maintenance.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::setup::pages::maintenance {
namespace {

using namespace boot;

constexpr size_t kDescriptionCapacity = 100;

template <class Field>
bool Differs(const Field& first, const Field& second) {
  return !BytesEqual(BytesOf(first), BytesOf(second));
}

// The failure as the browser is told of it.
EFI_STATUS Reported(EFI_STATUS failure) { return failure == EFI_OUT_OF_RESOURCES ? failure : EFI_NOT_FOUND; }

// The numbers of the array, in its order, go to the front; the others keep their places behind them.
void PlaceInArrayOrder(OptionOrder& order, std::span<const uint32_t, kMenuCapacity> array, size_t menu_size) {
  size_t placed = 0;
  for (size_t index = 0; index < std::min(menu_size, kMenuCapacity) && array[index] != 0; ++index) {
    const uint32_t number = array[index] - 1;
    const auto* found = std::find(order.begin() + placed, order.end(), number);
    if (found == order.end()) continue;
    std::rotate(order.begin() + placed, const_cast<uint16_t*>(found), const_cast<uint16_t*>(found) + 1);
    ++placed;
  }
}

}  // namespace

Result<void> BootMaintenanceManager::SaveSettings(const BmmData& submitted) {
  const auto step = [&](size_t field, Result<void> done) -> Result<void> {
    if (done) return {};
    BlameField(field);
    return Reported(done.error());
  };
  TRY(step(offsetof(BmmData, boot_next), ApplyBootNext(submitted)));
  TRY(step(offsetof(BmmData, boot_delete), ApplyDeletions(submitted, LoadOptionKind::kBoot)));
  TRY(step(offsetof(BmmData, boot_order), ApplyOptionOrder(submitted, LoadOptionKind::kBoot)));
  if (submitted.boot_timeout != committed_.boot_timeout) {
    TRY(step(offsetof(BmmData, boot_timeout), WriteGlobalVariable(kTimeoutVariable, BytesOf(submitted.boot_timeout))));
    committed_.boot_timeout = submitted.boot_timeout;
  }
  TRY(step(offsetof(BmmData, driver_delete), ApplyDeletions(submitted, LoadOptionKind::kDriver)));
  TRY(step(offsetof(BmmData, driver_order), ApplyOptionOrder(submitted, LoadOptionKind::kDriver)));
  TRY(step(offsetof(BmmData, console_mode), ApplyTextMode(submitted)));
  TRY(ApplyConsoles(submitted));
  TRY(ApplyNewOption(submitted, LoadOptionKind::kBoot));
  TRY(ApplyNewOption(submitted, LoadOptionKind::kDriver));

  committed_ = submitted;
  std::ranges::fill(committed_.boot_delete, 0);
  std::ranges::fill(committed_.driver_delete, 0);
  std::ranges::fill(committed_.boot_delete_confirmed, 0);
  std::ranges::fill(committed_.driver_delete_confirmed, 0);
  std::ranges::fill(committed_.boot_description, 0);
  std::ranges::fill(committed_.boot_optional_data, 0);
  std::ranges::fill(committed_.driver_description, 0);
  std::ranges::fill(committed_.driver_optional_data, 0);
  committed_.boot_option_edited = committed_.driver_option_edited = 0;
  committed_.driver_reconnect = 1;
  FillBootNextIndex(committed_);
  FillOrderArrays(committed_);
  FillConsoleMarks(committed_);
  Ignore(BuildMainPage());
  return {};
}

// The menus anew, and the fields that name their positions, in both copies.
Result<void> BootMaintenanceManager::RefreshOptionMenus() {
  TRY(BuildOptionMenu(LoadOptionKind::kBoot));
  TRY(BuildOptionMenu(LoadOptionKind::kDriver));
  const auto refill = [&](BmmData& data) {
    FillBootNextIndex(data);
    FillOrderArrays(data);
  };
  refill(committed_);
  BmmData edited = TRY(ReadEditedSettings());
  refill(edited);
  return WriteEditedSettings(edited);
}

// A position that the menu does not have is refused.
Result<void> BootMaintenanceManager::ApplyBootNext(const BmmData& submitted) {
  if (submitted.boot_next == committed_.boot_next) return {};
  if (submitted.boot_next != kBootNextNone && submitted.boot_next >= boot_options_.size()) return EFI_INVALID_PARAMETER;
  for (OptionEntry& entry : boot_options_) entry.is_boot_next = false;
  if (submitted.boot_next == kBootNextNone) {
    TRY(DeleteGlobalVariable(kBootNextVariable));
  } else {
    OptionEntry& entry = boot_options_[submitted.boot_next];
    const auto number = static_cast<uint16_t>(entry.record.number);
    TRY(WriteGlobalVariable(kBootNextVariable, BytesOf(number)));
    entry.is_boot_next = true;
  }
  committed_.boot_next = submitted.boot_next;
  return {};
}

// Marks stand for the positions of the menu that the page showed, which only a commit changes.
Result<void> BootMaintenanceManager::ApplyDeletions(const BmmData& submitted, LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  const Marks& marks = FieldAt<Marks>(submitted, pages.delete_marks);
  if (!Differs(marks, FieldAt<Marks>(committed_, pages.delete_marks))) return {};
  Vector<OptionEntry>& menu = this->*pages.menu;
  for (size_t index = 0; index < std::min(menu.size(), kMenuCapacity); ++index) menu[index].deleted = marks[index] != 0;
  for (size_t index = 0; index < menu.size();) {
    if (!menu[index].deleted) {
      ++index;
      continue;
    }
    TRY(RemoveStoredLoadOption(static_cast<uint16_t>(menu[index].record.number), kind));
    if (menu[index].is_boot_next) TRY(DeleteGlobalVariable(kBootNextVariable));
    menu.Erase(index);
  }
  return {};
}

// Options that the menu lacks stay in the order, behind the menu's, in DriverOrder too; the variable is written once.
Result<void> BootMaintenanceManager::ApplyOptionOrder(const BmmData& submitted, LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  const OrderArray& array = FieldAt<OrderArray>(submitted, pages.order);
  OrderArray& committed = FieldAt<OrderArray>(committed_, pages.order);
  if (!Differs(array, committed)) return {};
  OptionOrder order = TRY(ReadOptionOrder(kind));
  if (order.empty()) return EFI_OUT_OF_RESOURCES;
  PlaceInArrayOrder(order, array, (this->*pages.menu).size());
  TRY(WriteOptionOrder(kind, order));
  std::ranges::copy(array, committed);
  return BuildOptionMenu(kind);
}

Result<void> BootMaintenanceManager::ApplyTextMode(const BmmData& submitted) {
  if (submitted.console_mode == committed_.console_mode) return {};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output = SystemTable().ConOut;
  if (output == nullptr) return EFI_UNSUPPORTED;
  size_t columns = 0;
  size_t rows = 0;
  TRY(output->QueryMode(output, submitted.console_mode, &columns, &rows));
  setup_text_size_ = {columns, rows};
  committed_.console_mode = submitted.console_mode;
  return {};
}

// The serial settings rewrite all three variables; the marks only the variable of their console.
Result<void> BootMaintenanceManager::ApplyConsoles(const BmmData& submitted) {
  const auto step = [&](size_t field, Result<void> done) -> Result<void> {
    if (done) return {};
    BlameField(field);
    return Reported(done.error());
  };
  const bool com_changed =
      Differs(submitted.baud_rate, committed_.baud_rate) || Differs(submitted.data_bits, committed_.data_bits) ||
      Differs(submitted.stop_bits, committed_.stop_bits) || Differs(submitted.parity, committed_.parity) ||
      Differs(submitted.terminal_type, committed_.terminal_type) ||
      Differs(submitted.flow_control, committed_.flow_control);
  if (com_changed) {
    ApplyComSettings(submitted);
    for (const ConsoleIndex console : {kConsoleIn, kConsoleOut, kConsoleErr}) {
      TRY(step(offsetof(BmmData, baud_rate), RebuildConsoleVariable(console)));
    }
    std::ranges::copy(submitted.baud_rate, committed_.baud_rate);
    std::ranges::copy(submitted.data_bits, committed_.data_bits);
    std::ranges::copy(submitted.stop_bits, committed_.stop_bits);
    std::ranges::copy(submitted.parity, committed_.parity);
    std::ranges::copy(submitted.terminal_type, committed_.terminal_type);
    std::ranges::copy(submitted.flow_control, committed_.flow_control);
  }
  const struct {
    ConsoleIndex console;
    size_t offset;
  } consoles[] = {{kConsoleIn, offsetof(BmmData, console_input)},
                  {kConsoleOut, offsetof(BmmData, console_output)},
                  {kConsoleErr, offsetof(BmmData, standard_error)}};
  for (const auto& [console, offset] : consoles) {
    const auto submitted_marks = BytesOf(submitted).subspan(offset, kMenuCapacity);
    const auto committed_marks = MutableBytesOf(committed_).subspan(offset, kMenuCapacity);
    if (BytesEqual(submitted_marks, committed_marks)) continue;
    ApplyConsoleCheckboxes(submitted, console);
    TRY(step(offset, RebuildConsoleVariable(console)));
    MemoryMove(committed_marks, submitted_marks);
  }
  return {};
}

// A new option from the file chosen for it and the texts typed; the texts need not be terminated.
Result<void> BootMaintenanceManager::ApplyNewOption(const BmmData& submitted, LoadOptionKind kind) {
  const OptionPages& pages = PagesOf(kind);
  const DescriptionText& description = FieldAt<DescriptionText>(submitted, pages.description);
  const OptionalDataText& data = FieldAt<OptionalDataText>(submitted, pages.optional_data);
  const bool description_changed = Differs(description, FieldAt<DescriptionText>(committed_, pages.description));
  if (!description_changed && !Differs(data, FieldAt<OptionalDataText>(committed_, pages.optional_data))) return {};
  const size_t blamed = description_changed ? pages.description : pages.optional_data;
  const Result<void> added = [&]() -> Result<void> {
    if (!new_option_path_) return EFI_NOT_FOUND;
    const uint16_t number = TRY(LowestUnusedOptionNumber(kind));
    CHAR16 default_description[kDescriptionCapacity];
    Text name = BoundedText(description);
    if (name.empty()) {
      const size_t length = FormatWide(default_description, u"%s%04x", pages.name, uint64_t{number});
      name = Text(default_description, length);
    }
    const Text typed_data = BoundedText(data);
    const String optional_data = TRY(String::From(typed_data));
    const Bytes data_bytes =
        typed_data.empty() ? Bytes() : BytesAt(optional_data.CString(), (typed_data.size() + 1) * sizeof(CHAR16));
    uint32_t attributes = LOAD_OPTION_ACTIVE;
    if (kind == LoadOptionKind::kDriver && submitted.driver_reconnect != 0) attributes |= LOAD_OPTION_FORCE_RECONNECT;
    LoadOptionRecord record = TRY(InitLoadOptionRecord(number, kind, attributes, name, *new_option_path_, data_bytes));
    TRY(AppendLoadOption(record));
    new_option_path_.reset();
    return BuildOptionMenu(kind);
  }();
  // Whatever the outcome, the texts are used up.
  FieldAt<uint8_t>(committed_, pages.edited) = 0;
  if (kind == LoadOptionKind::kDriver) committed_.driver_reconnect = 1;
  if (!added) {
    BlameField(blamed);
    return Reported(added.error());
  }
  return {};
}

}  // namespace lumvo::setup::pages::maintenance
