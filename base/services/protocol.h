// Finding protocols, and owners for those that are opened or installed.
#pragma once

#include "base/containers/vector.h"
#include "base/image/image.h"

namespace lumvo::inline base {

// The first interface of a protocol, or null.
void* FindProtocolInterface(const EFI_GUID& protocol);

template <class Protocol>
Protocol* FindProtocolInterface() {
  return static_cast<Protocol*>(FindProtocolInterface(Protocol::kGuid));
}

// The same for code that cannot go on without it: EFI_NOT_FOUND.
template <class Protocol>
Result<Protocol*> LocateProtocol() {
  if (Protocol* found = FindProtocolInterface<Protocol>()) return found;
  return EFI_NOT_FOUND;
}

Result<void*> ProtocolOn(EFI_HANDLE handle, const EFI_GUID& protocol);

template <class Protocol>
Result<Protocol*> ProtocolOn(EFI_HANDLE handle) {
  return static_cast<Protocol*>(TRY(ProtocolOn(handle, Protocol::kGuid)));
}

// Leaves no record of an opening.
bool HasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol);

// Having none is no failure.
Result<Vector<EFI_HANDLE>> ListAllHandles();
Result<Vector<EFI_HANDLE>> HandlesWith(const EFI_GUID& protocol);

Result<Vector<EFI_GUID*>> ProtocolsOn(EFI_HANDLE handle);
Result<Vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>> OpenersOf(EFI_HANDLE handle, const EFI_GUID& protocol);

Result<void*> FindConfigurationTable(const EFI_GUID& guid);

// A protocol that an agent holds open, and closes when this dies.
template <class Protocol>
class OpenedProtocol {
 public:
  constexpr OpenedProtocol() = default;
  OpenedProtocol(OpenedProtocol&& other) noexcept : opening_(std::exchange(other.opening_, {})) {}
  OpenedProtocol& operator=(OpenedProtocol&& other) noexcept {
    Close();
    opening_ = std::exchange(other.opening_, {});
    return *this;
  }
  ~OpenedProtocol() { Close(); }

  static Result<OpenedProtocol> Open(EFI_HANDLE handle, EFI_HANDLE agent, EFI_HANDLE controller, uint32_t attributes) {
    void* interface = nullptr;
    TRY(BootServices().OpenProtocol(handle, &Protocol::kGuid, &interface, agent, controller, attributes));
    OpenedProtocol opened;
    opened.opening_ = {static_cast<Protocol*>(interface), handle, agent, controller};
    return opened;
  }

  static Result<OpenedProtocol> ByDriver(EFI_HANDLE controller, EFI_HANDLE driver) {
    return Open(controller, driver, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  }

  static Result<OpenedProtocol> ByChild(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
    return Open(controller, driver, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }

  void Close() {
    const Opening old = std::exchange(opening_, {});
    if (old.handle != nullptr) {
      Ignore(BootServices().CloseProtocol(old.handle, &Protocol::kGuid, old.agent, old.controller));
    }
  }

  EFI_HANDLE Handle() const { return opening_.handle; }
  Protocol* Get() const { return opening_.interface; }
  Protocol* operator->() const { return Get(); }
  Protocol& operator*() const { return *Get(); }
  explicit operator bool() const { return Handle() != nullptr; }

 private:
  struct Opening {
    Protocol* interface = nullptr;
    EFI_HANDLE handle = nullptr;
    EFI_HANDLE agent = nullptr;
    EFI_HANDLE controller = nullptr;
  };

  Opening opening_;
};

// The same, for code that is shared by several protocols and names the one it opens by its GUID.
class OpenedInterface {
 public:
  constexpr OpenedInterface() = default;
  OpenedInterface(OpenedInterface&& other) noexcept : opening_(std::exchange(other.opening_, {})) {}
  OpenedInterface& operator=(OpenedInterface&& other) noexcept;
  ~OpenedInterface() { Close(); }

  Result<void> Open(const EFI_GUID& protocol, EFI_HANDLE handle, EFI_HANDLE agent, EFI_HANDLE controller,
                    uint32_t attributes);
  void Close();

  EFI_HANDLE Handle() const { return opening_.handle; }
  void* Get() const { return opening_.interface; }

 private:
  struct Opening {
    const EFI_GUID* protocol = nullptr;
    void* interface = nullptr;
    EFI_HANDLE handle = nullptr;
    EFI_HANDLE agent = nullptr;
    EFI_HANDLE controller = nullptr;
  };

  Opening opening_;
};

// A protocol table, or any interface with its GUID, which must outlive the installation.
struct ProtocolInterface {
  constexpr ProtocolInterface() = default;
  constexpr ProtocolInterface(const EFI_GUID& protocol [[clang::lifetimebound]], const void* table)
      : guid(&protocol), interface(table) {}
  template <class Protocol>
  constexpr ProtocolInterface(const Protocol* table) : ProtocolInterface(Protocol::kGuid, table) {}

  const EFI_GUID* guid = nullptr;
  const void* interface = nullptr;
};

// Interfaces that were installed together on a handle, and leave it together.
class InstalledProtocols {
 public:
  constexpr InstalledProtocols() = default;
  InstalledProtocols(InstalledProtocols&& other) noexcept { *this = std::move(other); }
  InstalledProtocols& operator=(InstalledProtocols&& other) noexcept;
  // Checked here, since most that die hold nothing: those that were moved away.
  ~InstalledProtocols() {
    if (handle_ != nullptr) Ignore(Uninstall());
  }

  // All or none of at most eight. A null handle asks for a new one.
  static Result<InstalledProtocols> Install(EFI_HANDLE handle, std::initializer_list<ProtocolInterface> interfaces);

  // A user may refuse to let go; then everything stays installed, and its object must stay too. So a Stop or Unload
  // calls this and looks at the answer, and the destructor is for a start that failed half way.
  Result<void> Uninstall();

  // Reinstalls one of the protocols with another interface; its drivers are stopped and started again.
  Result<void> Replace(ProtocolInterface replacement);

  // For interfaces that are to last as long as the machine.
  EFI_HANDLE Release() { return std::exchange(handle_, nullptr); }

  EFI_HANDLE Handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  EFI_STATUS CallWithInterfaces(auto service, auto handle) const;

  EFI_HANDLE handle_ = nullptr;
  ProtocolInterface interfaces_[8];
};

// Installs for the life of the machine, and gives the handle.
Result<EFI_HANDLE> InstallForGood(EFI_HANDLE handle, std::initializer_list<ProtocolInterface> interfaces);

}  // namespace lumvo::inline base
