// The fake interface's protocols.
#include "tests/hosted/shell/commands/network/fake_interface.h"

#include <algorithm>

#include "base/net/address.h"

namespace lumvo::tests {
namespace {

constexpr uint64_t kReplyDelay = Milliseconds(3);
constexpr uint64_t kPollStall = 100;  // In microseconds.

template <class Outer, class Protocol>
FakeInterface& OwnerOf(Protocol* self) {
  return *static_cast<Outer*>(self)->owner;
}

std::vector<uint8_t> Copy(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return {bytes, bytes + size};
}

EFI_STATUS CopyItem(const std::vector<uint8_t>& item, size_t* size, void* data) {
  const size_t room = std::exchange(*size, item.size());
  if (room < item.size()) return EFI_BUFFER_TOO_SMALL;
  std::ranges::copy(item, static_cast<uint8_t*>(data));
  return EFI_SUCCESS;
}

}  // namespace

std::string RunToPrompt(RunningShell& shell, std::string_view line) {
  std::string output = shell.Run(line);
  for (const uint64_t end = shell.Now() + Seconds(120); !shell.IsAtPrompt() && shell.Now() < end;) {
    output += shell.Reply("");
  }
  return output;
}

size_t PoolAfterRunning(RunningShell& shell, std::u16string_view line) {
  const std::u16string command(line);
  EFI_STATUS status = EFI_SUCCESS;
  const EFI_HANDLE parent = ImageHandle();
  Ignore(shell.Protocol().Execute(&parent, command.c_str(), nullptr, &status));
  return shell.PoolInUse();
}

size_t LeakUnderFailedAllocations(RunningShell& shell, std::u16string_view line) {
  const size_t pool = PoolAfterRunning(shell, line);
  shell.FailEachAllocation([&] { PoolAfterRunning(shell, line); });
  return PoolAfterRunning(shell, line) - pool;
}

FakeInterface::FakeInterface(Machine& machine, InterfaceSettings initial)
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
                    [](EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT event) {
                      OwnerOf<Settings>(self).address_events_.push_back(event);
                      return EFI_SUCCESS;
                    },
                .UnregisterDataNotify =
                    [](EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT event) {
                      std::erase(OwnerOf<Settings>(self).address_events_, event);
                      return EFI_SUCCESS;
                    }},
               this};
  for (const auto& [guid, interface] : std::initializer_list<std::pair<const EFI_GUID*, const void*>>{
           {&EFI_SIMPLE_NETWORK_PROTOCOL::kGuid, &network_},
           {&EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid, &adapter_},
           {&EFI_IP4_PROTOCOL::kServiceBindingGuid, &binding_},
           {&EFI_IP4_CONFIG2_PROTOCOL::kGuid, &settings_}}) {
    EXPECT_OK(BootServices().InstallProtocolInterface(&handle_, guid, EFI_NATIVE_INTERFACE, interface));
  }
}

FakeInterface::~FakeInterface() {
  deliveries_.clear();
  address_timer_.Close();
  for (const auto& [guid, interface] : std::initializer_list<std::pair<const EFI_GUID*, const void*>>{
           {&EFI_SIMPLE_NETWORK_PROTOCOL::kGuid, &network_},
           {&EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid, &adapter_},
           {&EFI_IP4_PROTOCOL::kServiceBindingGuid, &binding_},
           {&EFI_IP4_CONFIG2_PROTOCOL::kGuid, &settings_}}) {
    EXPECT_OK(BootServices().UninstallProtocolInterface(handle_, guid, interface));
  }
}

EFI_STATUS FakeInterface::GetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size,
                                  void* data) {
  const InterfaceSettings& settings = OwnerOf<Settings>(self).settings;
  if (!settings.started) return EFI_NOT_STARTED;
  switch (type) {
    case Ip4Config2DataTypeInterfaceInfo: {
      EFI_IP4_CONFIG2_INTERFACE_INFO info{.HwAddressSize = 6,
                                          .HwAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}},
                                          .StationAddress = settings.station,
                                          .SubnetMask = settings.mask,
                                          .RouteTableSize = static_cast<uint32_t>(settings.routes.size())};
      std::ranges::copy(settings.name, info.Name);
      const size_t routes_size = settings.routes.size() * sizeof(EFI_IP4_ROUTE_TABLE);
      if (std::exchange(*size, sizeof(info) + routes_size) < sizeof(info) + routes_size) return EFI_BUFFER_TOO_SMALL;
      auto* bytes = static_cast<uint8_t*>(data);
      info.RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE*>(bytes + sizeof(info));
      std::memcpy(bytes, &info, sizeof(info));
      std::memcpy(bytes + sizeof(info), settings.routes.data(), routes_size);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypePolicy: return CopyItem(Copy(&settings.policy, sizeof(settings.policy)), size, data);
    case Ip4Config2DataTypeDnsServer:
      if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
      return CopyItem(Copy(settings.dns_servers.data(), settings.dns_servers.size() * 4), size, data);
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS FakeInterface::SetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                                  const void* data) {
  FakeInterface& fake = OwnerOf<Settings>(self);
  if (fake.refuse_sets) return EFI_DEVICE_ERROR;
  if (size != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  fake.sets.emplace_back(type, size == 0 ? std::vector<uint8_t>() : Copy(data, size));
  InterfaceSettings& settings = fake.settings;
  switch (type) {
    case Ip4Config2DataTypePolicy:
      settings.policy = *static_cast<const EFI_IP4_CONFIG2_POLICY*>(data);
      settings.dns_servers.clear();
      return EFI_SUCCESS;
    case Ip4Config2DataTypeManualAddress:
      fake.pending_address_ = *static_cast<const EFI_IP4_CONFIG2_MANUAL_ADDRESS*>(data);
      if (fake.address_delay == 0) {
        fake.TakeManualAddress();
        return EFI_SUCCESS;
      }
      if (fake.address_delay) {
        fake.address_timer_ = Must(Event::CreateTimer(TimerRelative, *fake.address_delay, TPL_CALLBACK,
                                                      Notify::Of<&FakeInterface::TakeManualAddress>(fake)));
      }
      return EFI_NOT_READY;
    case Ip4Config2DataTypeGateway: return EFI_SUCCESS;
    case Ip4Config2DataTypeDnsServer:
      settings.dns_servers.assign(static_cast<const EFI_IPv4_ADDRESS*>(data),
                                  static_cast<const EFI_IPv4_ADDRESS*>(data) + size / 4);
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

void FakeInterface::TakeManualAddress() {
  settings.station = pending_address_.Address;
  settings.mask = pending_address_.SubnetMask;
  for (const EFI_EVENT event : address_events_) EXPECT_OK(BootServices().SignalEvent(event));
}

EFI_STATUS FakeInterface::CreateChild(EFI_HANDLE* handle) {
  if (child_) return EFI_OUT_OF_RESOURCES;
  child_ = std::make_unique<Child>();
  child_->owner = this;
  child_->Configure = [](EFI_IP4_PROTOCOL* self, const EFI_IP4_CONFIG_DATA* configuration) {
    OwnerOf<Child>(self).configuration = *configuration;
    return EFI_SUCCESS;
  };
  child_->Transmit = Transmit;
  child_->Receive = [](EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
    Child& child = *static_cast<Child*>(self);
    if (child.receive != nullptr) return EFI_ACCESS_DENIED;
    child.receive = token;
    return EFI_SUCCESS;
  };
  child_->Cancel = Cancel;
  child_->Poll = Poll;
  if (const EFI_STATUS status = BootServices().InstallProtocolInterface(&child_->handle, &EFI_IP4_PROTOCOL::kGuid,
                                                                        EFI_NATIVE_INTERFACE, child_.get());
      EFI_ERROR(status)) {
    child_.reset();
    return status;
  }
  *handle = child_->handle;
  ++children;
  return EFI_SUCCESS;
}

EFI_STATUS FakeInterface::DestroyChild(EFI_HANDLE handle) {
  if (!child_ || handle != child_->handle) return EFI_INVALID_PARAMETER;
  // What was delivered must have been given back by now.
  EXPECT_EQ(child_->receive, nullptr) << "a receive token is still posted";
  EXPECT_TRUE(child_->queued.empty()) << "a transmit token is still queued";
  EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &EFI_IP4_PROTOCOL::kGuid, child_.get()));
  child_.reset();
  --children;
  return EFI_SUCCESS;
}

EFI_STATUS FakeInterface::Transmit(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
  FakeInterface& fake = OwnerOf<Child>(self);
  const EFI_IP4_TRANSMIT_DATA& transmit = *token->Packet.TxData;
  const size_t index = fake.requests.size();
  const Answer answer = index < fake.answers.size() ? fake.answers[index] : Answer::kReply;
  if (index == 0 && EFI_ERROR(fake.first_transmit)) return fake.first_transmit;
  if (answer == Answer::kTransmitFails) return EFI_DEVICE_ERROR;
  fake.requests.push_back(Copy(transmit.FragmentTable[0].FragmentBuffer, transmit.FragmentTable[0].FragmentLength));
  if (answer != Answer::kSilent) {
    Delivery& delivery = fake.deliveries_.emplace_back(fake.machine_.Now() + kReplyDelay, answer, fake.requests.back());
    delivery.data[0] = 0;  // An echo reply.
    delivery.header.SourceAddress =
        answer == Answer::kFromElsewhere ? EFI_IPv4_ADDRESS{{198, 51, 100, 7}} : transmit.DestinationAddress;
  }
  if (answer == Answer::kAtOnce) {
    fake.deliveries_.back().due = 0;
    fake.Deliver(*static_cast<Child*>(self));
  }
  if (!fake.completes_transmits) {
    static_cast<Child*>(self)->queued.push_back(token);
    return EFI_SUCCESS;
  }
  token->Status = EFI_SUCCESS;
  return BootServices().SignalEvent(token->Event);
}

EFI_STATUS FakeInterface::Cancel(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
  Child& child = *static_cast<Child*>(self);
  if (token == nullptr || token == child.receive) {
    if (child.receive == nullptr) return EFI_NOT_FOUND;
    EFI_IP4_COMPLETION_TOKEN* receive = std::exchange(child.receive, nullptr);
    receive->Status = EFI_ABORTED;
    return BootServices().SignalEvent(receive->Event);
  }
  if (std::erase(child.queued, token) == 0) return EFI_NOT_FOUND;
  ++child.owner->cancelled_transmits;
  token->Status = EFI_ABORTED;
  return BootServices().SignalEvent(token->Event);
}

EFI_STATUS FakeInterface::Poll(EFI_IP4_PROTOCOL* self) {
  Child& child = *static_cast<Child*>(self);
  EXPECT_OK(BootServices().Stall(kPollStall));
  child.owner->Deliver(child);
  return EFI_SUCCESS;
}

// Gives the first reply that is due to the posted token, in the fragments that its answer asks for.
void FakeInterface::Deliver(Child& child) {
  std::erase_if(deliveries_, [](const Delivery& delivery) { return delivery.recycled; });
  const auto due = std::ranges::find_if(deliveries_, [this](const Delivery& delivery) {
    return delivery.receive_data.empty() && delivery.due <= machine_.Now();
  });
  if (child.receive == nullptr || due == deliveries_.end()) return;
  Delivery& delivery = *due;
  std::vector<size_t> pieces = {delivery.data.size()};
  if (delivery.answer == Answer::kInPieces) pieces = {5, 3, delivery.data.size() - 8};
  if (delivery.answer == Answer::kCutShort) pieces = {4};
  const size_t size = sizeof(EFI_IP4_RECEIVE_DATA) + (pieces.size() - 1) * sizeof(EFI_IP4_FRAGMENT_DATA);
  delivery.receive_data.resize((size + 7) / 8);
  auto* received = new (delivery.receive_data.data()) EFI_IP4_RECEIVE_DATA{};
  // Without memory for its event the reply is lost, as on a wire.
  auto recycle =
      Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
                    {[](EFI_EVENT, void* recycled) { *static_cast<bool*>(recycled) = true; }, &delivery.recycled});
  if (!recycle) {
    deliveries_.erase(due);
    return;
  }
  delivery.recycle = std::move(*recycle);
  received->RecycleSignal = delivery.recycle.Get();
  received->HeaderLength = sizeof(EFI_IP4_HEADER);
  received->Header = &delivery.header;
  received->DataLength = static_cast<uint32_t>(delivery.data.size() - (delivery.answer == Answer::kWrongLength));
  received->FragmentCount = static_cast<uint32_t>(pieces.size());
  size_t offset = 0;
  for (size_t index = 0; index < pieces.size(); ++index) {
    // Each piece in a block of its own, so that reading past one is seen.
    std::vector<uint8_t>& piece =
        delivery.pieces.emplace_back(delivery.data.begin() + static_cast<ptrdiff_t>(offset),
                                     delivery.data.begin() + static_cast<ptrdiff_t>(offset + pieces[index]));
    received->FragmentTable[index] = {static_cast<uint32_t>(piece.size()), piece.data()};
    offset += pieces[index];
  }
  EFI_IP4_COMPLETION_TOKEN* token = std::exchange(child.receive, nullptr);
  token->Status = EFI_SUCCESS;
  token->Packet.RxData = received;
  EXPECT_OK(BootServices().SignalEvent(token->Event));
}

}  // namespace lumvo::tests
