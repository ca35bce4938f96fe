// What the IPv4 and IPv6 layers that tests play have in common: a service binding whose children are records of the
// test's, with receive tokens that wait until the test delivers, groups, cancels, and received records that count as
// outstanding until the reader gives them back. The layer of each version (Self) says what its children take and
// how a received record looks, and Datagram is what the test delivers and takes:
//   bool Accepts(const Child&, const Datagram&) const;
//   Protocol& FillReceive(Received&, const Datagram&);  the record's header and addresses
//   static Protocol Table();                            the child's protocol, its members
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

template <class Self, class Datagram, class Protocol, class ConfigData, class Token, class ReceiveData, class Fragment,
          class Header, class Address>
class FakeIpLayer {
 public:
  struct Child {
    Self* ip;
    Protocol protocol;
    EFI_HANDLE handle = nullptr;
    std::optional<ConfigData> configuration;
    std::list<Token*> receives;
    std::vector<Address> groups;
  };

  FakeIpLayer() {
    binding_ = {&FakeIpLayer::CreateChild, &FakeIpLayer::DestroyChild};
    current_ = static_cast<Self*>(this);
  }
  ~FakeIpLayer() { current_ = nullptr; }

  // The handle with the service binding and the settings, which the drivers under test are connected to.
  EFI_HANDLE Controller() const { return controller_; }
  void Connect() const { EXPECT_OK(BootServices().ConnectController(controller_, nullptr, nullptr, true)); }

  size_t ChildCount() const { return children_.size(); }
  size_t Outstanding() const { return outstanding_; }  // Received records not yet given back.
  const std::list<std::unique_ptr<Child>>& Children() const { return children_; }

  // Hands the datagram to every child that would take it; gives how many did.
  size_t Deliver(const Datagram& datagram) {
    size_t taken = 0;
    // A delivery may make and remove children.
    std::vector<Child*> present;
    for (const std::unique_ptr<Child>& child : children_) present.push_back(child.get());
    for (Child* child : present) {
      const bool still_there = std::ranges::any_of(children_, [&](const auto& each) { return each.get() == child; });
      if (!still_there || !self().Accepts(*child, datagram)) continue;
      ++taken;
      if (child->receives.empty()) continue;  // The real layer keeps it a while; here it is lost.
      Token* token = child->receives.front();
      child->receives.pop_front();
      token->Status = datagram.status;
      token->Packet.RxData = MakeReceiveData(datagram);
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
    return taken;
  }

 protected:
  // A received datagram arrives in two fragments, so that readers must gather across them.
  struct Received {
    ReceiveData data;
    Fragment second_fragment;
    Header header;
    std::vector<uint8_t> payload;
    Self* ip;
  };

  Self& self() { return *static_cast<Self*>(this); }

  static Child& ChildOf(Protocol* protocol) {
    return *reinterpret_cast<Child*>(reinterpret_cast<uint8_t*>(protocol) - offsetof(Child, protocol));
  }

  ReceiveData* MakeReceiveData(const Datagram& datagram) {
    auto* received = new Received{};
    received->ip = static_cast<Self*>(this);
    received->payload = datagram.payload;
    const auto half = static_cast<uint32_t>(received->payload.size() / 2 + 1);
    const auto first = std::min<uint32_t>(half, static_cast<uint32_t>(received->payload.size()));
    EFI_EVENT recycle = nullptr;
    EXPECT_OK(BootServices().CreateEvent(
        EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
        [](EFI_EVENT event, void* context) {
          auto* done = static_cast<Received*>(context);
          --done->ip->outstanding_;
          EXPECT_OK(BootServices().CloseEvent(event));
          delete done;
        },
        received, &recycle));
    self().FillReceive(*received, datagram);
    received->data.RecycleSignal = recycle;
    received->data.Header = &received->header;
    received->data.DataLength = static_cast<uint32_t>(received->payload.size());
    received->data.FragmentCount = received->payload.size() > first ? 2U : 1U;
    received->data.FragmentTable[0] = {first, received->payload.data()};
    // The second entry lies right behind the record, where a table of two would have it.
    received->second_fragment = {static_cast<uint32_t>(received->payload.size() - first),
                                 received->payload.data() + first};
    static_assert(offsetof(Received, second_fragment) == sizeof(ReceiveData));
    ++outstanding_;
    return &received->data;
  }

  static void Abort(Child& child) {
    for (Token* token : std::exchange(child.receives, {})) {
      token->Status = EFI_ABORTED;
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
  }

  static EFI_STATUS Groups(Protocol* self, BOOLEAN join, const Address* group) {
    Child& child = ChildOf(self);
    if (group == nullptr) {
      child.groups.clear();
      return EFI_SUCCESS;
    }
    const auto same = [&](const Address& joined) { return BytesEqual(BytesOf(joined), BytesOf(*group)); };
    const auto found = std::ranges::find_if(child.groups, same);
    if (join != 0) {
      if (found != child.groups.end()) return EFI_ALREADY_STARTED;
      child.groups.push_back(*group);
    } else {
      if (found == child.groups.end()) return EFI_NOT_FOUND;
      child.groups.erase(found);
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS Receive(Protocol* self, Token* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    child.receives.push_back(token);
    return EFI_SUCCESS;
  }

  static EFI_STATUS Cancel(Protocol* self, Token* token) {
    Child& child = ChildOf(self);
    if (token == nullptr) {
      Abort(child);
      return EFI_SUCCESS;
    }
    const auto found = std::ranges::find(child.receives, token);
    if (found == child.receives.end()) return EFI_NOT_FOUND;
    child.receives.erase(found);
    token->Status = EFI_ABORTED;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS Poll(Protocol*) { return EFI_SUCCESS; }

  // A child's configuration goes, and its receive tokens are aborted.
  static EFI_STATUS Unconfigure(Child& child) {
    Abort(child);
    child.configuration.reset();
    return EFI_SUCCESS;
  }

  // What a child sends, its fragments joined.
  static std::vector<uint8_t> Gather(std::span<const Fragment> fragments) {
    std::vector<uint8_t> bytes;
    for (const Fragment& fragment : fragments) {
      const auto* start = static_cast<const uint8_t*>(fragment.FragmentBuffer);
      bytes.insert(bytes.end(), start, start + fragment.FragmentLength);
    }
    return bytes;
  }

  // The settings' DnsServer item, into the caller's buffer or as the size that it needs.
  static EFI_STATUS CopyServers(std::span<const Address> servers, size_t* size, void* data) {
    if (servers.empty()) return EFI_NOT_FOUND;
    const size_t needed = servers.size_bytes();
    if (std::exchange(*size, needed) < needed) return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(servers, static_cast<Address*>(data));
    return EFI_SUCCESS;
  }

  static inline Self* current_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL binding_{};
  EFI_HANDLE controller_ = nullptr;
  std::list<std::unique_ptr<Child>> children_;
  size_t outstanding_ = 0;

 private:
  static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto child = std::make_unique<Child>();
    child->ip = current_;
    child->protocol = Self::Table();
    const EFI_STATUS status =
        BootServices().InstallProtocolInterface(handle, &Protocol::kGuid, EFI_NATIVE_INTERFACE, &child->protocol);
    if (EFI_ERROR(status)) return status;
    child->handle = *handle;
    current_->children_.push_back(std::move(child));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    auto& children = current_->children_;
    const auto found = std::ranges::find_if(children, [&](const auto& child) { return child->handle == handle; });
    if (found == children.end()) return EFI_UNSUPPORTED;
    const EFI_STATUS status = BootServices().UninstallProtocolInterface(handle, &Protocol::kGuid, &(*found)->protocol);
    if (EFI_ERROR(status)) return status;
    Abort(**found);
    children.erase(found);
    return EFI_SUCCESS;
  }
};

}  // namespace lumvo::tests
