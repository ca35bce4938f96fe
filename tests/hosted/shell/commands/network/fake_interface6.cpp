// The fake IPv6 interface's protocols.
#include "tests/hosted/shell/commands/network/fake_interface6.h"

#include <algorithm>

namespace lumvo::tests {
namespace {

constexpr uint64_t kReplyDelay = Milliseconds(3);
constexpr uint64_t kSettleDelay = Seconds(1);
constexpr uint64_t kPollStall = 100;  // In microseconds.
constexpr uint8_t kIcmpv6 = 58;
constexpr uint8_t kEchoReply = 129;
constexpr uint8_t kReplyHopLimit = 64;

template <class Outer, class Protocol>
FakeInterface6& OwnerOf(Protocol* self) {
  return *static_cast<Outer*>(self)->owner;
}

std::vector<uint8_t> Copy(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + size};
}

EFI_STATUS CopyItem(Bytes item, size_t* size, void* data) {
  const size_t room = std::exchange(*size, item.size());
  if (room < item.size()) return EFI_BUFFER_TOO_SMALL;
  std::ranges::copy(item, static_cast<uint8_t*>(data));
  return EFI_SUCCESS;
}

}  // namespace

EFI_IPv6_ADDRESS Ip6(std::initializer_list<uint16_t> groups) {
  EFI_IPv6_ADDRESS address{};
  size_t index = 0;
  for (const uint16_t group : groups) {
    address.Addr[index++] = static_cast<uint8_t>(group >> 8);
    address.Addr[index++] = static_cast<uint8_t>(group);
  }
  return address;
}

FakeInterface6::FakeInterface6(Machine& machine, Interface6Settings initial)
    : settings(std::move(initial)), machine_(machine) {
  adapter_ = {{.GetInformation =
                   [](EFI_ADAPTER_INFORMATION_PROTOCOL* self, const EFI_GUID*, void** block, size_t* size) {
                     const EFI_STATUS media = OwnerOf<Adapter>(self).settings.media;
                     if (media == EFI_DEVICE_ERROR) return media;
                     *block = PoolAllocCopy(BytesOf(media));
                     *size = sizeof(media);
                     return *block == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
                   }},
              this};
  binding_ = {{.CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL* self,
                                 EFI_HANDLE* handle) { return OwnerOf<Binding>(self).CreateChild(handle); },
               .DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL* self,
                                  EFI_HANDLE handle) { return OwnerOf<Binding>(self).DestroyChild(handle); }},
              this};
  settings_ = {{.SetData = SetData,
                .GetData = GetData,
                .RegisterDataNotify =
                    [](EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event) {
                      if (type == Ip6ConfigDataTypeManualAddress)
                        OwnerOf<Settings>(self).manual_events_.push_back(event);
                      return EFI_SUCCESS;
                    },
                .UnregisterDataNotify =
                    [](EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE, EFI_EVENT event) {
                      std::erase(OwnerOf<Settings>(self).manual_events_, event);
                      return EFI_SUCCESS;
                    }},
               this};
  protocols_ = Must(InstalledProtocols::Install(nullptr, {&network_,
                                                          {EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid, &adapter_},
                                                          {EFI_IP6_PROTOCOL::kServiceBindingGuid, &binding_},
                                                          {EFI_IP6_CONFIG_PROTOCOL::kGuid, &settings_}}));
}

FakeInterface6::~FakeInterface6() {
  deliveries_.clear();
  settle_timer_.Close();
  EXPECT_TRUE(manual_events_.empty()) << "a notification is still registered";
}

// The interface information with its arrays packed behind it, as the layer gives it.
EFI_STATUS FakeInterface6::GetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size,
                                   void* data) {
  const Interface6Settings& settings = OwnerOf<Settings>(self).settings;
  if (!settings.started) return EFI_NOT_STARTED;
  switch (type) {
    case Ip6ConfigDataTypeInterfaceInfo: {
      EFI_IP6_CONFIG_INTERFACE_INFO info{.IfType = 1,
                                         .HwAddressSize = 6,
                                         .HwAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}},
                                         .AddressInfoCount = static_cast<uint32_t>(settings.addresses.size()),
                                         .RouteCount = static_cast<uint32_t>(settings.routes.size())};
      std::ranges::copy(settings.name, info.Name);
      const size_t addresses_size = settings.addresses.size() * sizeof(EFI_IP6_ADDRESS_INFO);
      const size_t routes_size = settings.routes.size() * sizeof(EFI_IP6_ROUTE_TABLE);
      const size_t whole = sizeof(info) + addresses_size + routes_size;
      if (std::exchange(*size, whole) < whole) return EFI_BUFFER_TOO_SMALL;
      auto* bytes = static_cast<uint8_t*>(data);
      if (addresses_size != 0) info.AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO*>(bytes + sizeof(info));
      if (routes_size != 0) {
        info.RouteTable = reinterpret_cast<EFI_IP6_ROUTE_TABLE*>(bytes + sizeof(info) + addresses_size);
      }
      std::memcpy(bytes, &info, sizeof(info));
      std::memcpy(bytes + sizeof(info), settings.addresses.data(), addresses_size);
      std::memcpy(bytes + sizeof(info) + addresses_size, settings.routes.data(), routes_size);
      return EFI_SUCCESS;
    }
    case Ip6ConfigDataTypeAltInterfaceId:
      if (!settings.interface_id) return EFI_NOT_FOUND;
      return CopyItem(BytesOf(*settings.interface_id), size, data);
    case Ip6ConfigDataTypePolicy: return CopyItem(BytesOf(settings.policy), size, data);
    case Ip6ConfigDataTypeDupAddrDetectTransmits: return CopyItem(BytesOf(settings.dad_transmits), size, data);
    case Ip6ConfigDataTypeDnsServer:
      if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
      return CopyItem(Bytes(reinterpret_cast<const uint8_t*>(settings.dns_servers.data()),
                            settings.dns_servers.size() * sizeof(EFI_IPv6_ADDRESS)),
                      size, data);
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS FakeInterface6::SetData(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size,
                                   const void* data) {
  FakeInterface6& fake = OwnerOf<Settings>(self);
  if (fake.refuse_sets) return EFI_DEVICE_ERROR;
  if ((size == 0) != (data == nullptr)) return EFI_INVALID_PARAMETER;
  const Bytes bytes = size == 0 ? Bytes() : Bytes(static_cast<const uint8_t*>(data), size);
  fake.sets.emplace_back(type, ToVector(bytes));
  Interface6Settings& settings = fake.settings;
  switch (type) {
    case Ip6ConfigDataTypePolicy: settings.policy = Load<EFI_IP6_CONFIG_POLICY>(bytes); return EFI_SUCCESS;
    case Ip6ConfigDataTypeDupAddrDetectTransmits: settings.dad_transmits = Load<uint32_t>(bytes); return EFI_SUCCESS;
    case Ip6ConfigDataTypeAltInterfaceId:
      settings.interface_id = Load<EFI_IP6_CONFIG_INTERFACE_ID>(bytes);
      return EFI_SUCCESS;
    case Ip6ConfigDataTypeManualAddress: return fake.SetManualAddresses(bytes);
    case Ip6ConfigDataTypeGateway: return EFI_SUCCESS;
    case Ip6ConfigDataTypeDnsServer:
      settings.dns_servers.clear();
      for (size_t offset = 0; offset + sizeof(EFI_IPv6_ADDRESS) <= size; offset += sizeof(EFI_IPv6_ADDRESS)) {
        settings.dns_servers.push_back(Load<EFI_IPv6_ADDRESS>(bytes, offset));
      }
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS FakeInterface6::SetManualAddresses(Bytes data) {
  pending_.clear();
  for (size_t offset = 0; offset + sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS) <= data.size();
       offset += sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS)) {
    pending_.push_back(Load<EFI_IP6_CONFIG_MANUAL_ADDRESS>(data, offset));
  }
  switch (manual_outcome) {
    case ManualOutcome::kTaken: SettleManualAddresses(); return EFI_SUCCESS;
    case ManualOutcome::kNever: return EFI_NOT_READY;
    case ManualOutcome::kTakenLater:
    case ManualOutcome::kDuplicate:
      settle_timer_ = Must(Event::CreateTimer(TimerRelative, kSettleDelay, TPL_CALLBACK,
                                              Notify::Of<&FakeInterface6::SettleManualAddresses>(*this)));
      return EFI_NOT_READY;
  }
  return EFI_NOT_READY;
}

// As the layer does once detection has ended: an address given without a prefix gets 64, and a duplicate is dropped.
void FakeInterface6::SettleManualAddresses() {
  if (manual_outcome != ManualOutcome::kDuplicate) {
    for (const EFI_IP6_CONFIG_MANUAL_ADDRESS& address : pending_) {
      settings.addresses.push_back({address.Address, address.PrefixLength == 0 ? uint8_t{64} : address.PrefixLength});
    }
  }
  for (const EFI_EVENT event : manual_events_) EXPECT_OK(BootServices().SignalEvent(event));
}

EFI_STATUS FakeInterface6::CreateChild(EFI_HANDLE* handle) {
  if (child_) return EFI_OUT_OF_RESOURCES;
  child_ = std::make_unique<Child>();
  child_->owner = this;
  child_->Configure = [](EFI_IP6_PROTOCOL* self, const EFI_IP6_CONFIG_DATA* configuration) {
    OwnerOf<Child>(self).configuration = *configuration;
    return EFI_SUCCESS;
  };
  child_->Transmit = Transmit;
  child_->Receive = [](EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = *static_cast<Child*>(self);
    if (child.receive != nullptr) return EFI_ACCESS_DENIED;
    child.receive = token;
    return EFI_SUCCESS;
  };
  child_->Cancel = [](EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = *static_cast<Child*>(self);
    if (child.receive == nullptr || (token != nullptr && token != child.receive)) return EFI_NOT_FOUND;
    EFI_IP6_COMPLETION_TOKEN* receive = std::exchange(child.receive, nullptr);
    receive->Status = EFI_ABORTED;
    return BootServices().SignalEvent(receive->Event);
  };
  child_->Poll = [](EFI_IP6_PROTOCOL* self) {
    Child& child = *static_cast<Child*>(self);
    EXPECT_OK(BootServices().Stall(kPollStall));
    child.owner->Deliver(child);
    return EFI_SUCCESS;
  };
  if (const EFI_STATUS status = BootServices().InstallProtocolInterface(&child_->handle, &EFI_IP6_PROTOCOL::kGuid,
                                                                        EFI_NATIVE_INTERFACE, child_.get());
      EFI_ERROR(status)) {
    child_.reset();
    return status;
  }
  *handle = child_->handle;
  ++children;
  return EFI_SUCCESS;
}

EFI_STATUS FakeInterface6::DestroyChild(EFI_HANDLE handle) {
  if (!child_ || handle != child_->handle) return EFI_INVALID_PARAMETER;
  EXPECT_EQ(child_->receive, nullptr) << "a receive token is still posted";
  EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &EFI_IP6_PROTOCOL::kGuid, child_.get()));
  child_.reset();
  --children;
  return EFI_SUCCESS;
}

EFI_STATUS FakeInterface6::Transmit(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
  FakeInterface6& fake = OwnerOf<Child>(self);
  const EFI_IP6_TRANSMIT_DATA& transmit = *token->Packet.TxData;
  const size_t index = fake.requests.size();
  const Answer answer = index < fake.answers.size() ? fake.answers[index] : Answer::kReply;
  if (index == 0 && EFI_ERROR(fake.first_transmit)) return fake.first_transmit;
  if (answer == Answer::kTransmitFails) return EFI_DEVICE_ERROR;
  fake.requests.push_back(Copy(transmit.FragmentTable[0].FragmentBuffer, transmit.FragmentTable[0].FragmentLength));
  if (answer != Answer::kSilent) {
    Delivery& delivery = fake.deliveries_.emplace_back(fake.machine_.Now() + kReplyDelay, fake.requests.back());
    delivery.data[0] = kEchoReply;
    delivery.header.NextHeader = kIcmpv6;
    delivery.header.HopLimit = kReplyHopLimit;
    delivery.header.SourceAddress = answer == Answer::kFromElsewhere ? Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0x77})
                                                                     : fake.configuration->DestinationAddress;
    if (answer == Answer::kWrongLength) delivery.data.pop_back();
  }
  token->Status = EFI_SUCCESS;
  return BootServices().SignalEvent(token->Event);
}

void FakeInterface6::Deliver(Child& child) {
  std::erase_if(deliveries_, [](const Delivery& delivery) { return delivery.recycled; });
  const auto due = std::ranges::find_if(
      deliveries_, [this](const Delivery& delivery) { return !delivery.delivered && delivery.due <= machine_.Now(); });
  if (child.receive == nullptr || due == deliveries_.end()) return;
  Delivery& delivery = *due;
  auto recycle =
      Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
                    {[](EFI_EVENT, void* recycled) { *static_cast<bool*>(recycled) = true; }, &delivery.recycled});
  if (!recycle) {
    deliveries_.erase(due);
    return;
  }
  delivery.delivered = true;
  delivery.recycle = std::move(*recycle);
  delivery.received = {.RecycleSignal = delivery.recycle.Get(),
                       .HeaderLength = sizeof(EFI_IP6_HEADER),
                       .Header = &delivery.header,
                       .DataLength = static_cast<uint32_t>(delivery.data.size()),
                       .FragmentCount = 1,
                       .FragmentTable = {{static_cast<uint32_t>(delivery.data.size()), delivery.data.data()}}};
  EFI_IP6_COMPLETION_TOKEN* token = std::exchange(child.receive, nullptr);
  token->Status = EFI_SUCCESS;
  token->Packet.RxData = &delivery.received;
  EXPECT_OK(BootServices().SignalEvent(token->Event));
}

}  // namespace lumvo::tests
