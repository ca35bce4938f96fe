// A terminal is the one child of its serial line.
#include "firmware_core/devices/terminal/terminal.h"

#include "base/device_path/handles.h"
#include "base/services/driver.h"
#include "base/services/variable.h"
#include "firmware_core/devices/terminal/input.h"
#include "firmware_core/devices/terminal/output.h"

namespace lumvo::firmware_core::devices::terminal {
namespace {

using SerialLine = OpenedProtocol<EFI_SERIAL_IO_PROTOCOL>;
using SerialPath = OpenedProtocol<EFI_DEVICE_PATH_PROTOCOL>;

// The bytes of the nodes that name the port, without the rate and framing behind them.
Bytes PortOf(DevicePathView path) {
  // Everything from the UART node on is left out, the terminal's type included, so two paths for
  // one port compare equal even when their rates differ. Without a UART node nothing is subtracted
  // and the whole path counts.
  const auto uart = path.Find<UART_DEVICE_PATH>();
  return path.NodeBytes().first(path.NodeBytes().size() - (uart ? path.StartingAt(*uart).NodeBytes().size() : 0));
}

// A variable that is absent, or that does not parse, gives nothing, and the caller goes on to its
// next choice.
std::optional<EFI_GUID> TypeInVariable(TerminatedText name, DevicePathView line) {
  const auto variable = ReadVariableToPool(name, EFI_GLOBAL_VARIABLE);
  if (!variable) return std::nullopt;
  const auto consoles = SplitInstances(DevicePathView::Parse(*variable).value_or(DevicePathView()));
  if (!consoles) return std::nullopt;
  for (const DevicePathView console : *consoles) {
    // The type is the last node of a console path, behind the port and its framing. The first
    // console on this port settles the answer, even if its last node names no terminal type.
    if (!console.empty() && BytesEqual(PortOf(console), PortOf(line))) return TypeOf(console.Last());
  }
  return std::nullopt;
}

EFI_GUID ConfiguredType(DevicePathView line) {
  // The order is a ranking: a type found in ConOut wins over a different one in ConIn or ErrOut.
  for (const TerminatedText name : {u"ConOut", u"ConIn", u"ErrOut"}) {
    if (const auto type = TypeInVariable(name, line)) return *type;
  }
  return EFI_VT_UTF8_GUID;
}

// Refers to the serial line that its Port owns, so it must go before that line does.
class Terminal {
 public:
  Terminal(SerialLine& line, DevicePathView line_path) : line_(line), line_path_(line_path) {}

  Result<void> Start(EFI_HANDLE driver, const EFI_GUID& type) {
    path_ = TRY(PathWith(type));
    dialect_ = DialectOf(type);
    // Polling starts before the protocols are published, so whoever reacts to the installation
    // finds the input at work.
    TRY(input_.StartPolling());
    consoles_ = TRY(InstalledProtocols::Install(
        nullptr,
        {path_.Raw(), input_.Interface(), input_.Interface<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(), output_.Interface()}));
    // Joining needs the child's handle, which exists only once the protocols are installed.
    return JoinParent(driver);
  }

  // The old path stays in path_ until the handle has taken the new one, so a refused replacement
  // leaves path and dialect as they were. Output holds a reference to dialect_ and follows the
  // change without being rebuilt.
  Result<void> ChangeType(const EFI_GUID& type) {
    DevicePath changed = TRY(PathWith(type));
    TRY(consoles_.Replace(changed.Raw()));
    path_ = std::move(changed);
    dialect_ = DialectOf(type);
    return {};
  }

  Result<void> Stop(EFI_HANDLE driver) {
    // The child gives up its hold on the line before its protocols go. If their removal is
    // refused, the hold is taken again so that the child stays attached, and the refusal is what
    // the caller hears.
    as_child_.Close();
    const Result<void> removed = consoles_.Uninstall();
    if (!removed) Ignore(JoinParent(driver));
    return removed;
  }

  EFI_HANDLE Handle() const { return consoles_.Handle(); }
  bool Is(const EFI_GUID& type) const { return TypeOf(path_.View().Last()) == type; }

  const CHAR16* Name() const {
    constexpr const CHAR16* kNames[] = {u"PC-ANSI Terminal", u"VT100 Terminal", u"VT100+ Terminal",
                                        u"VT-UTF8 Terminal"};
    // The dialect's value is the index, so the names must keep the order of the enumerators.
    return kNames[std::to_underlying(dialect_)];
  }

 private:
  Result<DevicePath> PathWith(const EFI_GUID& type) const {
    return DevicePathBuilder().Append(line_path_).AppendNode(MESSAGING_VENDOR_DEVICE_PATH{.Guid = type}).Finish();
  }

  Result<void> JoinParent(EFI_HANDLE driver) {
    as_child_ = TRY(SerialLine::ByChild(line_.Handle(), driver, Handle()));
    return {};
  }

  SerialLine& line_;
  DevicePathView line_path_;
  Dialect dialect_ = Dialect::kUtf8;
  DevicePath path_;
  Input input_{*line_, dialect_};
  Output output_{*line_, dialect_};
  // Declared after the path, input and output that it publishes, so it is destroyed before them.
  InstalledProtocols consoles_;
  SerialLine as_child_;
};

// Holding the line's path open restarts the terminal when a new rate changes that path.
struct Port {
  SerialLine line;
  SerialPath path;
  // Null while the port is held without a child, as after a start with an end node.
  Box<Terminal> terminal;
};

class TerminalDriver final : public Driver {
 public:
  constexpr TerminalDriver() : Driver(u"Serial Terminal Driver") {}

 private:
  Port* PortAt(EFI_HANDLE controller) {
    const auto* port = ports_.FindIf([&](const auto& known) { return known->line.Handle() == controller; });
    return port == nullptr ? nullptr : port->Get();
  }

  // Nothing when the caller leaves the choice to the driver.
  static Result<std::optional<EFI_GUID>> RequestedType(const EFI_DEVICE_PATH_PROTOCOL* remaining_path) {
    if (remaining_path == nullptr || IsEntirePathEndNode(*remaining_path)) return std::optional<EFI_GUID>();
    if (const auto type = TypeOf(TRY(DevicePathView::From(remaining_path)).First())) return type;
    return EFI_UNSUPPORTED;
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override {
    if (!HasProtocol(controller, EFI_SERIAL_IO_PROTOCOL::kGuid)) return EFI_UNSUPPORTED;
    const auto type = TRY(RequestedType(remaining_path));
    const Port* port = PortAt(controller);
    // A trial opening: the box is dropped at the end of the statement and releases both protocols.
    if (port == nullptr) return Open(controller).Status();
    // A running terminal of another type still counts as supported, because Start can change its
    // type in place.
    return port->terminal && (!type || port->terminal->Is(*type)) ? EFI_ALREADY_STARTED : EFI_SUCCESS;
  }

  Result<Box<Port>> Open(EFI_HANDLE controller) {
    SerialLine line = TRY(SerialLine::ByDriver(controller, Handle()));
    SerialPath path = TRY(SerialPath::ByDriver(controller, Handle()));
    // The box keeps the port at one address while the list grows, which the terminal's reference
    // to the line relies on.
    return MakeBox<Port>(std::move(line), std::move(path));
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* remaining_path) override {
    const auto requested = TRY(RequestedType(remaining_path));
    if (PortAt(controller) == nullptr) TRY(ports_.Append(TRY(Open(controller))));
    Port& port = *PortAt(controller);
    if (port.terminal) return requested ? port.terminal->ChangeType(*requested) : EFI_SUCCESS;
    if (remaining_path != nullptr && !requested) return {};  // An end node asks for no child.

    const DevicePathView line_path = TRY(DevicePathView::From(port.path.Get()));
    auto terminal = TRY(MakeBox<Terminal>(port.line, line_path));
    TRY(terminal->Start(Handle(), requested ? *requested : ConfiguredType(line_path)));
    // Stored only after a successful start; a terminal that failed is destroyed on the way out.
    port.terminal = std::move(terminal);
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    Port* port = PortAt(controller);
    if (port == nullptr) return EFI_NOT_STARTED;
    if (port->terminal) TRY(port->terminal->Stop(Handle()));
    port->terminal.Reset();
    // A call that lists children ends just the terminal and keeps the port open. One without
    // children gives up the port as well.
    if (children.empty()) ports_.EraseIf([&](const auto& known) { return known.Get() == port; });
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    const Port* port = PortAt(controller);
    return port != nullptr && port->terminal && port->terminal->Handle() == child ? port->terminal->Name() : nullptr;
  }

  Vector<Box<Port>> ports_;
};

constinit TerminalDriver driver;

}  // namespace

Result<void> Install(EFI_HANDLE image) { return driver.Install(image); }

}  // namespace lumvo::firmware_core::devices::terminal
