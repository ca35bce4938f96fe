// An IP interface as either IP layer offers it to the shell: a handle with the layer's service binding and settings,
// beside Simple Network and Adapter Information for the link. Its one child answers echo requests as the test plans
// them, when the shell polls it. The version (Self) says what differs, its settings protocol and the reply's header:
//   static SettingsProtocol SettingsTable();
//   void FillReply(Delivery&, Answer, const TransmitData&);
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/services/event.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {

// What the child does with each echo request, in the order they are sent; a request beyond the plan is answered.
enum class Answer : uint8_t {
  kReply,
  kAtOnce,  // A reply within Transmit, as from the machine's own address.
  kSilent,
  kFromElsewhere,  // A reply, but from another host.
  kWrongLength,    // A reply a byte shorter than the request.
  kInPieces,       // A reply whose header is spread over fragments of 5, 3 and the rest.
  kCutShort,       // A reply whose fragments hold 4 bytes, though its length is the request's.
  kTransmitFails,  // Transmit refuses the request with EFI_DEVICE_ERROR.
};

// The version's records: Protocol, Token, ConfigData, TransmitData, ReceiveData, Fragment, Header; the settings
// protocol and its data types; and Settings, what the test says the interface holds (a media status among them).
template <class Self, class Version>
class FakeIpInterface {
 public:
  using Settings = typename Version::Settings;
  using Protocol = typename Version::Protocol;
  using Token = typename Version::Token;

  FakeIpInterface(const FakeIpInterface&) = delete;

  Settings settings;
  std::vector<Answer> answers;
  EFI_STATUS first_transmit = EFI_SUCCESS;  // What Transmit answers to the first request.
  bool refuse_sets = false;
  // Whether Transmit completes a token at once, or keeps it queued until it is cancelled.
  bool completes_transmits = true;

  // Each SetData as it came, and the requests as they were sent.
  std::vector<std::pair<typename Version::DataType, std::vector<uint8_t>>> sets;
  std::vector<std::vector<uint8_t>> requests;
  int children = 0;
  int cancelled_transmits = 0;
  std::optional<typename Version::ConfigData> configuration;

 protected:
  struct SettingsTable : Version::SettingsProtocol {
    Self* owner;
  };
  struct Delivery {
    uint64_t due;
    Answer answer;
    std::vector<uint8_t> data;
    typename Version::Header header{};
    std::vector<uint64_t> receive_data;
    std::deque<std::vector<uint8_t>> pieces;
    bool recycled = false;
    Event recycle;
  };

  FakeIpInterface(Machine& machine, Settings initial) : settings(std::move(initial)), machine_(machine) {
    adapter_ = {{.GetInformation =
                     [](EFI_ADAPTER_INFORMATION_PROTOCOL* self, const EFI_GUID*, void** block, size_t* size) {
                       const EFI_STATUS media = static_cast<Adapter*>(self)->owner->settings.media;
                       if (media == EFI_DEVICE_ERROR) return media;
                       *block = PoolAllocCopy(BytesOf(media));
                       *size = sizeof(media);
                       return *block == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
                     }},
                this};
    binding_ = {
        {.CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL* self,
                           EFI_HANDLE* handle) { return static_cast<Binding*>(self)->owner->CreateChild(handle); },
         .DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL* self,
                            EFI_HANDLE handle) { return static_cast<Binding*>(self)->owner->DestroyChild(handle); }},
        this};
    settings_ = {Self::SettingsTable(), static_cast<Self*>(this)};
    protocols_ = Must(InstalledProtocols::Install(nullptr, {&network_,
                                                            {EFI_ADAPTER_INFORMATION_PROTOCOL::kGuid, &adapter_},
                                                            {Protocol::kServiceBindingGuid, &binding_},
                                                            {Version::SettingsProtocol::kGuid, &settings_}}));
  }
  ~FakeIpInterface() { deliveries_.clear(); }

  static Self& OwnerOf(typename Version::SettingsProtocol* self) { return *static_cast<SettingsTable*>(self)->owner; }

  static std::vector<uint8_t> Copy(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + size};
  }

  // An item of the settings into the caller's buffer, or the size that it needs.
  static EFI_STATUS CopyItem(Bytes item, size_t* size, void* data) {
    const size_t room = std::exchange(*size, item.size());
    if (room < item.size()) return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(item, static_cast<uint8_t*>(data));
    return EFI_SUCCESS;
  }

  static constexpr EFI_MAC_ADDRESS kMac = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}};

  Machine& machine_;

 private:
  static constexpr uint64_t kReplyDelay = Milliseconds(3);
  static constexpr uint64_t kPollStall = 100;  // In microseconds.

  struct Binding : EFI_SERVICE_BINDING_PROTOCOL {
    FakeIpInterface* owner;
  };
  struct Adapter : EFI_ADAPTER_INFORMATION_PROTOCOL {
    FakeIpInterface* owner;
  };
  struct Child : Protocol {
    FakeIpInterface* owner;
    EFI_HANDLE handle = nullptr;
    Token* receive = nullptr;
    std::vector<Token*> queued;
  };

  EFI_STATUS CreateChild(EFI_HANDLE* handle) {
    if (child_) return EFI_OUT_OF_RESOURCES;
    child_ = std::make_unique<Child>();
    child_->owner = this;
    child_->Configure = [](Protocol* self, const typename Version::ConfigData* configuration) {
      static_cast<Child*>(self)->owner->configuration = *configuration;
      return EFI_SUCCESS;
    };
    child_->Transmit = Transmit;
    child_->Receive = [](Protocol* self, Token* token) {
      Child& child = *static_cast<Child*>(self);
      if (child.receive != nullptr) return EFI_ACCESS_DENIED;
      child.receive = token;
      return EFI_SUCCESS;
    };
    child_->Cancel = Cancel;
    child_->Poll = [](Protocol* self) {
      Child& child = *static_cast<Child*>(self);
      EXPECT_OK(BootServices().Stall(kPollStall));
      child.owner->Deliver(child);
      return EFI_SUCCESS;
    };
    if (const EFI_STATUS status = BootServices().InstallProtocolInterface(&child_->handle, &Protocol::kGuid,
                                                                          EFI_NATIVE_INTERFACE, child_.get());
        EFI_ERROR(status)) {
      child_.reset();
      return status;
    }
    *handle = child_->handle;
    ++children;
    return EFI_SUCCESS;
  }

  EFI_STATUS DestroyChild(EFI_HANDLE handle) {
    if (!child_ || handle != child_->handle) return EFI_INVALID_PARAMETER;
    // What was delivered must have been given back by now.
    EXPECT_EQ(child_->receive, nullptr) << "a receive token is still posted";
    EXPECT_TRUE(child_->queued.empty()) << "a transmit token is still queued";
    EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &Protocol::kGuid, child_.get()));
    child_.reset();
    --children;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Transmit(Protocol* self, Token* token) {
    Child& child = *static_cast<Child*>(self);
    FakeIpInterface& fake = *child.owner;
    const auto& transmit = *token->Packet.TxData;
    const size_t index = fake.requests.size();
    const Answer answer = index < fake.answers.size() ? fake.answers[index] : Answer::kReply;
    if (index == 0 && EFI_ERROR(fake.first_transmit)) return fake.first_transmit;
    if (answer == Answer::kTransmitFails) return EFI_DEVICE_ERROR;
    fake.requests.push_back(Copy(transmit.FragmentTable[0].FragmentBuffer, transmit.FragmentTable[0].FragmentLength));
    if (answer != Answer::kSilent) {
      Delivery& delivery =
          fake.deliveries_.emplace_back(fake.machine_.Now() + kReplyDelay, answer, fake.requests.back());
      static_cast<Self&>(fake).FillReply(delivery, answer, transmit);
      if (answer == Answer::kWrongLength) delivery.data.pop_back();
    }
    if (answer == Answer::kAtOnce) {
      fake.deliveries_.back().due = 0;
      fake.Deliver(child);
    }
    if (!fake.completes_transmits) {
      child.queued.push_back(token);
      return EFI_SUCCESS;
    }
    token->Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS Cancel(Protocol* self, Token* token) {
    Child& child = *static_cast<Child*>(self);
    if (token == nullptr || token == child.receive) {
      if (child.receive == nullptr) return EFI_NOT_FOUND;
      Token* receive = std::exchange(child.receive, nullptr);
      receive->Status = EFI_ABORTED;
      return BootServices().SignalEvent(receive->Event);
    }
    if (std::erase(child.queued, token) == 0) return EFI_NOT_FOUND;
    ++child.owner->cancelled_transmits;
    token->Status = EFI_ABORTED;
    return BootServices().SignalEvent(token->Event);
  }

  // Gives the first reply that is due to the posted token, in the fragments that its answer asks for.
  void Deliver(Child& child) {
    using ReceiveData = typename Version::ReceiveData;
    std::erase_if(deliveries_, [](const Delivery& delivery) { return delivery.recycled; });
    const auto due = std::ranges::find_if(deliveries_, [this](const Delivery& delivery) {
      return delivery.receive_data.empty() && delivery.due <= machine_.Now();
    });
    if (child.receive == nullptr || due == deliveries_.end()) return;
    Delivery& delivery = *due;
    std::vector<size_t> pieces = {delivery.data.size()};
    if (delivery.answer == Answer::kInPieces) pieces = {5, 3, delivery.data.size() - 8};
    if (delivery.answer == Answer::kCutShort) pieces = {4};
    const size_t size = sizeof(ReceiveData) + (pieces.size() - 1) * sizeof(typename Version::Fragment);
    delivery.receive_data.resize((size + 7) / 8);
    auto* received = new (delivery.receive_data.data()) ReceiveData{};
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
    received->HeaderLength = sizeof(delivery.header);
    received->Header = &delivery.header;
    received->DataLength = static_cast<uint32_t>(delivery.data.size());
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
    Token* token = std::exchange(child.receive, nullptr);
    token->Status = EFI_SUCCESS;
    token->Packet.RxData = received;
    EXPECT_OK(BootServices().SignalEvent(token->Event));
  }

  EFI_SIMPLE_NETWORK_MODE mode_{.HwAddressSize = 6, .CurrentAddress = kMac};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{.Mode = &mode_};
  Adapter adapter_;
  Binding binding_;
  SettingsTable settings_;
  std::unique_ptr<Child> child_;
  std::deque<Delivery> deliveries_;
  // Last, so that the protocols leave before what they point to.
  InstalledProtocols protocols_;
};

// Runs a line that may be quiet for longer than the shell fixture waits, up to its prompt.
std::string RunToPrompt(RunningShell& shell, std::string_view line);

// The same, with the round-trip times, which depend on the tick, as "T".
std::string RunToPromptUntimed(RunningShell& shell, std::string_view line);

// The pool in use after the line ran once more, run where the shell keeps no history of it.
size_t PoolAfterRunning(RunningShell& shell, std::u16string_view line);

// How much more pool is in use after the line ran with each of its allocations failing in turn. The shell itself loses
// a little in its first such run, once, so a test sweeps a line that does nothing else first.
size_t LeakUnderFailedAllocations(RunningShell& shell, std::u16string_view line);

}  // namespace lumvo::tests
