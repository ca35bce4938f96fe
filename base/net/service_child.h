// A child that a network driver makes through a service binding and opens for the controller it manages, owned: it
// is closed and destroyed when it goes.
#pragma once

#include <utility>

#include "base/net/controller.h"
#include "base/services/protocol.h"

namespace lumvo::inline base {

template <class Protocol>
class ServiceChild {
 public:
  ServiceChild() = default;
  ServiceChild(ServiceChild&& other) noexcept { *this = std::move(other); }
  ServiceChild& operator=(ServiceChild&& other) noexcept {
    Destroy();
    controller_ = std::exchange(other.controller_, nullptr);
    handle_ = std::exchange(other.handle_, nullptr);
    opened_ = std::move(other.opened_);
    return *this;
  }
  ~ServiceChild() { Destroy(); }

  static Result<ServiceChild> Create(EFI_HANDLE controller, EFI_HANDLE agent) {
    ServiceChild child;
    child.handle_ = TRY(CreateChildViaServiceBinding(controller, Protocol::kServiceBindingGuid));
    child.controller_ = controller;
    child.opened_ = TRY(OpenedProtocol<Protocol>::Open(child.handle_, agent, controller, EFI_OPEN_PROTOCOL_BY_DRIVER));
    return child;
  }

  void Destroy() {
    opened_.Close();
    if (const EFI_HANDLE handle = std::exchange(handle_, nullptr))
      Ignore(DestroyChildViaServiceBinding(controller_, Protocol::kServiceBindingGuid, handle));
  }

  Protocol* Get() const { return opened_.Get(); }
  Protocol* operator->() const { return opened_.Get(); }
  Protocol& operator*() const { return *opened_.Get(); }
  explicit operator bool() const { return static_cast<bool>(opened_); }

 private:
  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  OpenedProtocol<Protocol> opened_;
};

}  // namespace lumvo::inline base
