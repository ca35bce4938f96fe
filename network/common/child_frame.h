// The frame in which both IP layers' services make and end the children of their service bindings. The service keeps
// them in children, counted in child_count; a child is installed on its handle by Install, leaves it by Uninstall
// (or goes back by Reinstall), and knows its service.
#pragma once

#include "base/memory/pool.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"

namespace lumvo::network::common {

// Makes a child of the service on handle, on a new handle for null, and lists it.
template <typename Child, typename Service>
EFI_STATUS CreateListedChild(Service& service, EFI_HANDLE& handle) {
  auto child = MakeBox<Child>(service);
  if (!child) return EFI_OUT_OF_RESOURCES;
  if (const auto installed = (*child)->Install(handle); !installed) return installed.Status();
  const RaisedTpl raised(TPL_CALLBACK);
  service.children.PushBack(*child->Release());
  ++service.child_count;
  return EFI_SUCCESS;
}

// Ends the service's child whose Protocol is on handle: the protocol leaves the handle, tear_down frees what the child
// holds, the child goes and then gone runs. A child on its way marks being_destroyed, so that a call made from
// within its ending succeeds at once.
template <typename Protocol, typename Child, typename Service>
EFI_STATUS DestroyListedChild(Service& service, EFI_HANDLE handle, bool Child::* being_destroyed,
                              Result<void> (Child::*tear_down)(), auto gone) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  const auto protocol = ProtocolOn<Protocol>(handle);
  if (!protocol) return EFI_UNSUPPORTED;
  Child* child = Child::From(*protocol);
  if (child == nullptr) return EFI_UNSUPPORTED;
  if (&child->Service() != &service) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  bool& marked = child->*being_destroyed;
  if (marked) return EFI_SUCCESS;
  marked = true;
  // A failed step leaves the child as it was, and no mark that would make the next attempt a false success.
  if (const auto uninstalled = child->Uninstall(); !uninstalled) {
    marked = false;
    return uninstalled.Status();
  }
  if (const auto torn = (child->*tear_down)(); !torn) {
    Ignore(child->Reinstall());
    marked = false;
    return torn.Status();
  }
  child->ListNode<>::Unlink();
  --service.child_count;
  Box<Child>::Adopt(child).Reset();
  gone();
  return EFI_SUCCESS;
}

}  // namespace lumvo::network::common
