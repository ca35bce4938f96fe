// ARP on the managed network. The service keeps the one cache of its interface, the addresses being resolved with
// those who wait for each, and a managed-network child of its own that takes every ARP packet. It answers requests
// for the station addresses of its children and learns from packets as the standard merges them: an entry that
// exists is refreshed by any packet, a new one is made only by a packet meant for us or one that resolves an address
// we asked for. Everything is bounded; where a table is full, its oldest member goes, and those waiting on a
// request that goes are told that it failed.
#include "firmware_core/network/arp/arp.h"

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/net/link_headers.h"
#include "base/services/driver.h"
#include "base/services/event.h"
#include "base/services/task_priority.h"
#include "uefi/lumvo/deferred_call.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::firmware_core::network::arp {
namespace {

struct ManagedNetworkServiceBinding : EFI_SERVICE_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid;
};

constexpr size_t kCacheLimit = 64;
constexpr size_t kPendingLimit = 16;
constexpr size_t kWaiterLimit = 32;  // For each address being resolved.
constexpr uint64_t kTick = Milliseconds(100);
// What a child's zeros stand for: entries live two minutes, and an address is asked for three times a second apart.
constexpr uint64_t kDefaultEntryLife = Seconds(120), kDefaultRetryPeriod = Seconds(1);
constexpr uint32_t kDefaultRetries = 2;
constexpr uint16_t kIpv4 = kEtherTypeIpv4;
constexpr uint8_t kIpv4Length = 4;
constexpr uint32_t kLimitedBroadcast = 0xFFFF'FFFF;
constexpr uint8_t kGroupBit = 0x01;
constexpr EthernetAddress kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint32_t Ipv4At(const void* address) { return std::byteswap(Load<uint32_t>(BytesAt(address, kIpv4Length))); }

void StoreMac(void* out, const EthernetAddress& mac) { std::ranges::copy(mac, static_cast<uint8_t*>(out)); }

struct CacheEntry {
  uint32_t address;
  EthernetAddress mac;
  uint64_t expires;
};

class Child;

struct Waiter {
  Child* child;
  EFI_EVENT event;
  void* mac;  // The caller's, written before its event is signalled.
};

// An address being resolved.
struct Pending {
  uint32_t address = 0;
  uint32_t source = 0;  // The station address that the requests come from.
  uint32_t requests = 0, sent = 0;
  uint64_t period = 0, due = 0;
  Vector<Waiter> waiters;  // Oldest first.
};

// What a child was configured with, the service's defaults in place of zeros.
struct Settings {
  uint32_t station;
  uint64_t entry_life;
  uint32_t requests;
  uint64_t retry_period;
};

class Service;

class Child : public ListNode<>, public Implements<Child, EFI_ARP_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "ARPC"_signature;

  explicit Child(Service& service);
  Child(const Child&) = delete;
  ~Child();

  Result<void> Attach(EFI_HANDLE handle, EFI_HANDLE nic, EFI_HANDLE agent) {
    InstalledProtocols installed = TRY(InstalledProtocols::Install(handle, {Interface()}));
    record_ = TRY(OpenedProtocol<ManagedNetworkServiceBinding>::ByChild(nic, agent, installed.Handle()));
    installed_ = std::move(installed);
    return {};
  }

  Result<void> Detach(EFI_HANDLE nic, EFI_HANDLE agent) {
    const EFI_HANDLE handle = Handle();
    record_.Close();
    const Result<void> outcome = installed_.Uninstall();
    if (!outcome) record_ = TRY(OpenedProtocol<ManagedNetworkServiceBinding>::ByChild(nic, agent, handle));
    return outcome;
  }

  EFI_HANDLE Handle() const { return installed_.Handle(); }
  const std::optional<Settings>& Configured() const { return settings_; }

  bool destroying = false;

 private:
  Result<void> Configure(const EFI_ARP_CONFIG_DATA* config);
  Result<void> Request(void* target, EFI_EVENT resolved, void* mac);
  Result<void> Cancel(void* target, EFI_EVENT resolved);

  Service& service_;
  std::optional<Settings> settings_;
  InstalledProtocols installed_;
  OpenedProtocol<ManagedNetworkServiceBinding> record_;
};

class Service : public ListNode<>, public Implements<Service, EFI_SERVICE_BINDING_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "ARPS"_signature;

  Service(OpenedProtocol<ManagedNetworkServiceBinding> held, EFI_HANDLE agent)
      : Implements({Method<&Service::CreateChild>, Method<&Service::DestroyChild>}),
        held_(std::move(held)),
        agent_(agent) {}
  Service(const Service&) = delete;
  ~Service() { Release(); }

  EFI_HANDLE Nic() const { return held_.Handle(); }
  EFI_HANDLE ManagedNetworkChild() const { return network_child_; }
  bool Owns(EFI_HANDLE child) const { return FindChild(child) != nullptr; }

  Result<void> Start() {
    deferred_ = FindProtocolInterface<DeferredCallProtocol>();
    TRY(cache_.Reserve(kCacheLimit));
    TRY(pending_.Reserve(kPendingLimit));
    TRY(held_->CreateChild(held_.Get(), &network_child_));
    network_ = TRY(
        OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(network_child_, agent_, Nic(), EFI_OPEN_PROTOCOL_BY_DRIVER));
    constexpr EFI_MANAGED_NETWORK_CONFIG_DATA kArpFrames{.ProtocolTypeFilter = kEtherTypeArp,
                                                         .EnableUnicastReceive = true,
                                                         .EnableBroadcastReceive = true,
                                                         .FlushQueuesOnReset = true};
    TRY(network_->Configure(network_.Get(), &kArpFrames));
    EFI_SIMPLE_NETWORK_MODE mode{};
    TRY(network_->GetModeData(network_.Get(), nullptr, &mode));
    std::copy_n(mode.CurrentAddress.Addr, station_mac_.size(), station_mac_.begin());
    // A caller that waits at TPL_CALLBACK for what an address holds up, as a file system above a network disk
    // does, polls the card, and an event at that priority would never run for it: the arrival's notification only
    // queues its handling, which the next dispatch of the deferred calls runs, from that caller's polling too.
    arrival_ = deferred_ != nullptr
                   ? TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueArrival, this}))
                   : TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Service::Arrived>(*this)));
    sent_ = TRY(Event::Create());
    timer_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Service::Tick>(*this)));
    TRY(PostReceive());
    installed_ = TRY(InstalledProtocols::Install(Nic(), {{EFI_ARP_PROTOCOL::kServiceBindingGuid, Interface()}}));
    return {};
  }

  Result<void> Stop() {
    while (Child* child = children_.First()) {
      if (child->destroying) return EFI_ACCESS_DENIED;
      TRY(DestroyChild(child->Handle()));
    }
    TRY(installed_.Uninstall());
    Release();
    return {};
  }

  Result<void> DestroyChild(EFI_HANDLE handle) {
    if (handle == nullptr) return EFI_INVALID_PARAMETER;
    Child* child = FindChild(handle);
    if (child == nullptr) return EFI_UNSUPPORTED;
    if (child->destroying) return {};
    child->destroying = true;
    if (const Result<void> detached = child->Detach(Nic(), agent_); !detached) {
      child->destroying = false;
      return detached;
    }
    {
      const RaisedTpl exclusive(TPL_CALLBACK);
      children_.Remove(*child);
      Box<Child>::Adopt(child).Reset();
    }
    RunDeferredCalls();
    return {};
  }

  const EthernetAddress& StationMac() const { return station_mac_; }

  // The hardware address that answers at once: the broadcast, our own stations', or a live entry's.
  std::optional<EthernetAddress> Known(uint32_t address) {
    if (address == kLimitedBroadcast) return kBroadcastMac;
    if (IsStation(address)) return station_mac_;
    if (const CacheEntry* entry = FindEntry(address)) return entry->mac;
    return std::nullopt;
  }

  // Joins the waiter to the address's request, or starts one. EFI_OUT_OF_RESOURCES when there is no memory for it.
  Result<void> Wait(uint32_t address, const Waiter& waiter, const Settings& settings) {
    Pending* pending = FindPending(address);
    if (pending == nullptr) {
      if (pending_.size() == kPendingLimit) Fail(0);
      Box<Pending> fresh = TRY(MakeBox<Pending>());
      TRY(fresh->waiters.Reserve(kWaiterLimit));
      fresh->address = address;
      fresh->source = settings.station;
      fresh->requests = settings.requests;
      fresh->period = settings.retry_period;
      TRY(pending_.Append(std::move(fresh)));
      pending = pending_.back().Get();
    }
    const bool known = pending->waiters.FindIf([&](const Waiter& each) {
      return each.child == waiter.child && each.event == waiter.event && each.mac == waiter.mac;
    }) != nullptr;
    if (!known) {
      if (pending->waiters.size() == kWaiterLimit) {
        Tell(pending->waiters.front(), std::nullopt);
        pending->waiters.Erase(0);
      }
      TRY(pending->waiters.Append(waiter));
    }
    if (pending->sent == 0) {
      SendRequest(*pending);
      pending->sent = 1;
      pending->due = now_ + pending->period;
      Reconsider();
    }
    return {};
  }

  // Removes the child's waiters that match, signalling them; whether there was one.
  bool Forget(const Child& child, std::optional<uint32_t> address, EFI_EVENT event) {
    bool found = false;
    for (size_t index = 0; index < pending_.size();) {
      Pending& pending = *pending_[index];
      if (!address || pending.address == *address) {
        found |= pending.waiters.EraseIf([&](const Waiter& waiter) {
          if (waiter.child != &child || (event != nullptr && waiter.event != event)) return false;
          Ignore(BootServices().SignalEvent(waiter.event));
          return true;
        }) != 0;
      }
      if (pending.waiters.empty()) {
        pending_.Erase(index);
      } else {
        ++index;
      }
    }
    Reconsider();
    return found;
  }

  // An arrival whose handling came due while the service itself was calling the managed network is handled here,
  // once what the service was doing is done.
  void RunDeferredCalls() {
    if (deferred_ != nullptr) Ignore(deferred_->Dispatch(deferred_));
    if (calling_out_ == 0 && std::exchange(arrival_waiting_, false)) Arrived();
  }

 private:
  Result<void> CreateChild(EFI_HANDLE& handle) {
    const RaisedTpl exclusive(TPL_CALLBACK);
    Box<Child> child = TRY(MakeBox<Child>(*this));
    TRY(child->Attach(handle, Nic(), agent_));
    handle = child->Handle();
    children_.PushBack(*child.Release());
    return {};
  }

  Child* FindChild(EFI_HANDLE handle) const {
    return children_.FindIf([&](const Child& each) { return each.Handle() == handle; });
  }

  bool IsStation(uint32_t address) const {
    return children_.FindIf([&](const Child& child) {
      return child.Configured() && child.Configured()->station == address;
    }) != nullptr;
  }

  // The cache is kept in the order of addresses, since every send asks it.
  CacheEntry* FindEntry(uint32_t address) {
    CacheEntry* place = std::ranges::lower_bound(cache_, address, {}, &CacheEntry::address);
    return place != cache_.end() && place->address == address ? place : nullptr;
  }

  Pending* FindPending(uint32_t address) const {
    const Box<Pending>* found = pending_.FindIf([&](const Box<Pending>& each) { return each->address == address; });
    return found == nullptr ? nullptr : found->Get();
  }

  static void Tell(const Waiter& waiter, const std::optional<EthernetAddress>& mac) {
    StoreMac(waiter.mac, mac.value_or(EthernetAddress{}));
    Ignore(BootServices().SignalEvent(waiter.event));
  }

  // Tells the waiters of the pending request that it failed, and removes it.
  void Fail(size_t index) {
    const Box<Pending> pending = std::move(pending_[index]);
    pending_.Erase(index);
    for (const Waiter& waiter : pending->waiters) Tell(waiter, std::nullopt);
  }

  // The timer runs while there is something to age.
  void Reconsider() {
    const bool wanted = !cache_.empty() || !pending_.empty();
    if (wanted == ticking_) return;
    ticking_ = wanted;
    Ignore(timer_.SetTimer(wanted ? TimerPeriodic : TimerCancel, kTick));
  }

  void Tick() {
    now_ += kTick;
    cache_.EraseIf([&](const CacheEntry& entry) { return entry.expires <= now_; });
    for (size_t index = 0; index < pending_.size();) {
      Pending& pending = *pending_[index];
      if (pending.due > now_) {
        ++index;
      } else if (pending.sent < pending.requests) {
        SendRequest(pending);
        ++pending.sent;
        pending.due = now_ + pending.period;
        ++index;
      } else {
        Fail(index);
      }
    }
    Reconsider();
    RunDeferredCalls();
  }

  // The entry's life is that which its resolver was configured with, or the longest of the children's.
  void Learn(uint32_t address, const EthernetAddress& mac, uint64_t life) {
    if (CacheEntry* entry = FindEntry(address)) {
      entry->mac = mac;
      entry->expires = now_ + life;
      return;
    }
    if (cache_.size() == kCacheLimit) {
      const auto* oldest = std::ranges::min_element(cache_, {}, &CacheEntry::expires);
      cache_.Erase(static_cast<size_t>(oldest - cache_.begin()));
    }
    const auto* place = std::ranges::lower_bound(cache_, address, {}, &CacheEntry::address);
    Ignore(cache_.Insert(static_cast<size_t>(place - cache_.begin()), {address, mac, now_ + life}));
  }

  uint64_t LongestLife() const {
    uint64_t life = 0;
    for (const Child& child : children_) {
      if (child.Configured()) life = std::max(life, child.Configured()->entry_life);
    }
    return life == 0 ? kDefaultEntryLife : life;
  }

  Result<void> PostReceive() {
    receive_ = {.Event = arrival_.Get(), .Status = EFI_NOT_READY};
    const CallingOut calling(*this);
    return network_->Receive(network_.Get(), &receive_);
  }

  // Without memory for the queue's entry the arrival waits for the service's next operation or tick, which would
  // otherwise never post another receive.
  static void QueueArrival(EFI_EVENT /*event*/, void* service) {
    auto& self = *static_cast<Service*>(service);
    if (EFI_ERROR(self.deferred_->Queue(self.deferred_, TPL_CALLBACK, TakeArrival, service))) {
      self.arrival_waiting_ = true;
    }
  }

  // The managed network dispatches the deferred calls, so the service may be in one of its calls there, in the
  // middle of changing its tables: then the arrival waits for it.
  static void TakeArrival(void* service) {
    auto& self = *static_cast<Service*>(service);
    if (self.calling_out_ != 0) {
      self.arrival_waiting_ = true;
    } else {
      self.Arrived();
    }
  }

  struct CallingOut {
    explicit CallingOut(Service& service) : service_(service) { ++service_.calling_out_; }
    ~CallingOut() { --service_.calling_out_; }
    CallingOut(const CallingOut&) = delete;
    CallingOut& operator=(const CallingOut&) = delete;
    Service& service_;
  };

  void Arrived() {
    if (receive_.Status == EFI_SUCCESS && receive_.Packet.RxData != nullptr) {
      const EFI_MANAGED_NETWORK_RECEIVE_DATA& data = *receive_.Packet.RxData;
      ByteReader reader(BytesAt(data.PacketData, data.DataLength));
      if (const auto packet = ArpPacket::Parse(reader)) TakeIn(*packet);
      Ignore(BootServices().SignalEvent(data.RecycleEvent));
    }
    // Reception goes on after any failure but the end of the child.
    if (receive_.Status != EFI_ABORTED) Ignore(PostReceive());
    Reconsider();
    RunDeferredCalls();
  }

  // A sender that claims a group address would have unicast sent to the whole link.
  void TakeIn(const ArpPacket& packet) {
    if (packet.sender_hardware == station_mac_ || (packet.sender_hardware[0] & kGroupBit) != 0) return;
    const bool for_us = IsStation(packet.target_protocol);
    const bool known = FindEntry(packet.sender_protocol) != nullptr;
    const size_t pending_index = static_cast<size_t>(
        std::ranges::find_if(pending_,
                             [&](const Box<Pending>& each) { return each->address == packet.sender_protocol; }) -
        pending_.begin());
    const bool resolves = pending_index < pending_.size();
    // A probe, from no address yet, teaches nothing.
    if (packet.sender_protocol != 0 && (known || for_us || resolves))
      Learn(packet.sender_protocol, packet.sender_hardware, LongestLife());
    if (resolves) {
      const Box<Pending> pending = std::move(pending_[pending_index]);
      pending_.Erase(pending_index);
      for (const Waiter& waiter : pending->waiters) Tell(waiter, packet.sender_hardware);
    }
    if (for_us && packet.operation == ArpPacket::kRequest) {
      Send(packet.sender_hardware, {.operation = ArpPacket::kReply,
                                    .sender_hardware = station_mac_,
                                    .sender_protocol = packet.target_protocol,
                                    .target_hardware = packet.sender_hardware,
                                    .target_protocol = packet.sender_protocol});
    }
  }

  void SendRequest(const Pending& pending) {
    Send(kBroadcastMac, {.operation = ArpPacket::kRequest,
                         .sender_hardware = station_mac_,
                         .sender_protocol = pending.source,
                         .target_protocol = pending.address});
  }

  // The managed network sends at once; a frame that it cannot send is lost, as on the wire.
  void Send(const EthernetAddress& to, const ArpPacket& packet) {
    ByteWriter writer{MutableBytes(outgoing_)};
    if (!packet.Write(writer)) return;
    std::ranges::copy(to, destination_.Addr);
    transmit_ = {.DestinationAddress = &destination_,
                 .ProtocolType = kEtherTypeArp,
                 .DataLength = ArpPacket::kSize,
                 .FragmentCount = 1,
                 .FragmentTable = {{ArpPacket::kSize, outgoing_.data()}}};
    send_ = {.Event = sent_.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit_}};
    const CallingOut calling(*this);
    Ignore(network_->Transmit(network_.Get(), &send_));
  }

  // Lets go of the managed network, whose child may be on its way out already.
  void Release() {
    timer_.Close();
    while (!pending_.empty()) Fail(pending_.size() - 1);
    if (network_) {
      Ignore(network_->Cancel(network_.Get(), &receive_));
      Ignore(network_->Configure(network_.Get(), nullptr));
    }
    // An arrival's handling that is still queued would run on a service that is gone.
    if (deferred_ != nullptr) Ignore(deferred_->Dispatch(deferred_));
    arrival_waiting_ = false;
    arrival_.Close();
    network_.Close();
    if (network_child_ != nullptr) Ignore(held_->DestroyChild(held_.Get(), std::exchange(network_child_, nullptr)));
  }

  OpenedProtocol<ManagedNetworkServiceBinding> held_;
  EFI_HANDLE agent_;
  DeferredCallProtocol* deferred_ = nullptr;
  EFI_HANDLE network_child_ = nullptr;
  OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL> network_;
  EthernetAddress station_mac_{};
  Event arrival_, sent_, timer_;
  bool ticking_ = false;
  uint32_t calling_out_ = 0;
  bool arrival_waiting_ = false;
  uint64_t now_ = 0;  // Advanced by the timer while it runs.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN receive_{}, send_{};
  EFI_MANAGED_NETWORK_TRANSMIT_DATA transmit_{};
  EFI_MAC_ADDRESS destination_{};
  std::array<uint8_t, ArpPacket::kSize> outgoing_{};
  List<Child> children_;
  Vector<CacheEntry> cache_;      // By address.
  Vector<Box<Pending>> pending_;  // Oldest first.
  InstalledProtocols installed_;
};

Child::Child(Service& service)
    : Implements({Method<&Child::Configure>, kUnsupported, kUnsupported, kUnsupported, kUnsupported,
                  Method<&Child::Request>, Method<&Child::Cancel>}),
      service_(service) {}

Child::~Child() {
  if (settings_) Ignore(service_.Forget(*this, std::nullopt, nullptr));
}

Result<void> Child::Configure(const EFI_ARP_CONFIG_DATA* config) {
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (config == nullptr) {
      if (settings_) Ignore(service_.Forget(*this, std::nullopt, nullptr));
      settings_.reset();
    } else {
      if (config->SwAddressType != kIpv4 || config->SwAddressLength != kIpv4Length || config->StationAddress == nullptr)
        return EFI_INVALID_PARAMETER;
      const uint32_t station = Ipv4At(config->StationAddress);
      if (settings_ && settings_->station != station) return EFI_ACCESS_DENIED;
      settings_ = Settings{
          .station = station,
          .entry_life = config->EntryTimeOut == 0 ? kDefaultEntryLife : config->EntryTimeOut,
          .requests = 1 + (config->RetryCount == 0 ? kDefaultRetries : config->RetryCount),
          .retry_period = config->RetryTimeOut == 0 ? kDefaultRetryPeriod : config->RetryTimeOut,
      };
    }
  }
  service_.RunDeferredCalls();
  return {};
}

// Without an event only the cache is asked. With one, the event is signalled once the address is resolved, or has
// failed with a zero address; at once if it is known.
Result<void> Child::Request(void* target, EFI_EVENT resolved, void* mac) {
  if (mac == nullptr) return EFI_INVALID_PARAMETER;
  Result<void> outcome;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!settings_) return EFI_NOT_STARTED;
    const uint32_t address = target == nullptr ? kLimitedBroadcast : Ipv4At(target);
    if (const auto known = service_.Known(address)) {
      StoreMac(mac, *known);
      if (resolved != nullptr) Ignore(BootServices().SignalEvent(resolved));
    } else if (resolved == nullptr) {
      return EFI_NOT_READY;
    } else {
      TRY(service_.Wait(address, {this, resolved, mac}, *settings_));
      outcome = EFI_NOT_READY;
    }
  }
  service_.RunDeferredCalls();
  return outcome;
}

// Both or neither: a request is named by its address and its event, and without them every one of the child's goes.
Result<void> Child::Cancel(void* target, EFI_EVENT resolved) {
  if ((target == nullptr) != (resolved == nullptr)) return EFI_INVALID_PARAMETER;
  bool found = false;
  {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!settings_) return EFI_NOT_STARTED;
    const auto address = target == nullptr ? std::nullopt : std::optional(Ipv4At(target));
    found = service_.Forget(*this, address, resolved);
  }
  service_.RunDeferredCalls();
  return found ? Result<void>() : EFI_NOT_FOUND;
}

class ArpDriver final : public Driver {
 public:
  constexpr ArpDriver() : Driver(u"ARP Network Service Driver") {}

 private:
  // By the interface, or by the managed-network child through which the service hears.
  Service* Find(EFI_HANDLE controller) const {
    return services_.FindIf(
        [&](const Service& each) { return each.Nic() == controller || each.ManagedNetworkChild() == controller; });
  }

  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (Find(controller) != nullptr) return EFI_ALREADY_STARTED;
    return OpenedProtocol<ManagedNetworkServiceBinding>::ByDriver(controller, Handle()).Status();
  }

  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining_path*/) override {
    if (Find(controller) != nullptr) return EFI_ALREADY_STARTED;
    auto held = TRY(OpenedProtocol<ManagedNetworkServiceBinding>::ByDriver(controller, Handle()));
    Box<Service> service = TRY(MakeBox<Service>(std::move(held), Handle()));
    services_.PushBack(*service);
    TRY(service->Start());
    Ignore(service.Release());
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    Service* service = Find(controller);
    if (service == nullptr) return EFI_DEVICE_ERROR;
    if (children.empty()) {
      TRY(service->Stop());
      Box<Service>::Adopt(service).Reset();
      return {};
    }
    Result<void> outcome;
    for (const EFI_HANDLE child : children) {
      if (!service->DestroyChild(child)) outcome = EFI_DEVICE_ERROR;
    }
    return outcome;
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    const Service* service = services_.FindIf([&](const Service& each) { return each.Nic() == controller; });
    if (service == nullptr) return nullptr;
    if (child == nullptr) return u"ARP Network Service";
    return service->Owns(child) ? u"ARP Child" : nullptr;
  }

  List<Service> services_;
};

}  // namespace

Result<void> Install(EFI_HANDLE image) {
  static constinit ArpDriver driver;
  return driver.Install(image);
}

}  // namespace lumvo::firmware_core::network::arp
