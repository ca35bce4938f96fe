// The played DHCPv4 and HTTP children and IPv4 settings.
#include "tests/hosted/network/http_boot/fake_services.h"

#include <gtest/gtest.h>

#include "base/memory/pool.h"
#include "base/net/dhcp_message.h"
#include "base/net/layer_utilities.h"
#include "tests/support/check.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::tests {
namespace {

// Lays a message out as an EFI_DHCP4_PACKET: the Size and Length words first, both holding the
// message's length, then the message from byte 8. A message of 300 bytes gives a record of 308.
// Call casts the result straight to the packet type, so these offsets must match it.
std::vector<uint8_t> Record(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> record(8 + message.size());
  const auto length = static_cast<uint32_t>(message.size());
  std::memcpy(record.data(), &length, 4);
  std::memcpy(record.data() + 4, &length, 4);
  std::ranges::copy(message, record.begin() + 8);
  return record;
}

// A client's message with just enough options for the callback to work on. The eight extra bytes
// hold exactly the options below: three for the type, four for the maximum size (0x05DC, 1500) and
// the end mark. Start looks at the size's two bytes by position, so their order here matters.
std::vector<uint8_t> ClientMessage() {
  std::vector<uint8_t> message(Dhcp4Message::kMinimumSize + 8);
  message[0] = Dhcp4Message::kBootRequest;
  Store(message, Dhcp4Message::kFixedSize, std::byteswap(Dhcp4Message::kMagicCookie));
  const uint8_t options[] = {kDhcp4OptionMessageType, 1, kDhcp4Discover, kDhcp4OptionMaximumMessageSize, 2, 0x05, 0xDC,
                             kDhcp4OptionEnd};
  std::ranges::copy(options, message.begin() + Dhcp4Message::kMinimumSize);
  return message;
}

// The copy takes the terminator along, and it comes from the pool because whoever reads an HTTP
// response frees its header strings there.
char* PoolText(const std::string& text) {
  auto* copy = static_cast<char*>(PoolAllocCopy(BytesAt(text.c_str(), text.size() + 1)));
  return copy;
}

}  // namespace

// The protocol tables hold plain function pointers, so their lambdas can capture nothing and find
// the test's state through this pointer. It allows for one instance at a time.
FakeHttpBootServices* FakeHttpBootServices::self = nullptr;

// The protocol has to stay the first member: the functions cast the protocol pointer they receive
// back to the child.
struct FakeHttpBootServices::Dhcp4Child {
  EFI_DHCP4_PROTOCOL protocol{
      .GetModeData = [](EFI_DHCP4_PROTOCOL* p, EFI_DHCP4_MODE_DATA* mode) -> EFI_STATUS {
        *mode = reinterpret_cast<Dhcp4Child*>(p)->mode;
        return EFI_SUCCESS;
      },
      .Configure = [](EFI_DHCP4_PROTOCOL* p, const EFI_DHCP4_CONFIG_DATA* data) -> EFI_STATUS {
        auto& child = *reinterpret_cast<Dhcp4Child*>(p);
        // A null configuration resets the child and also forgets the lease in the mode, so
        // GetModeData no longer shows the old address.
        child.configuration = data == nullptr ? EFI_DHCP4_CONFIG_DATA{} : *data;
        if (data == nullptr) child.mode = {};
        return EFI_SUCCESS;
      },
      .Start = [](EFI_DHCP4_PROTOCOL* p, EFI_EVENT) -> EFI_STATUS { return reinterpret_cast<Dhcp4Child*>(p)->Start(); },
      .RenewRebind = nullptr,
      .Release = nullptr,
      .Stop = [](EFI_DHCP4_PROTOCOL*) -> EFI_STATUS { return EFI_SUCCESS; },
      .Build = nullptr,
      .TransmitReceive = nullptr,
      .Parse = nullptr,
  };
  EFI_HANDLE handle = nullptr;
  EFI_DHCP4_CONFIG_DATA configuration{};
  EFI_DHCP4_MODE_DATA mode{};

  // Notes the event before the callback runs, so even a refused one shows in dhcp_events. The
  // record is passed writable, since the callback may edit a message in place. Only the choice of
  // an offer passes a place for a replacement.
  EFI_STATUS Call(EFI_DHCP4_EVENT event, std::vector<uint8_t>& record, EFI_DHCP4_PACKET** replacement = nullptr) {
    self->dhcp_events.push_back(event);
    return configuration.Dhcp4Callback(&protocol, configuration.CallbackContext, Dhcp4Selecting, event,
                                       reinterpret_cast<EFI_DHCP4_PACKET*>(record.data()), replacement);
  }

  // Plays the whole exchange before it returns: discover, each offer, the choice, request and
  // acknowledgement. An error from the callback ends it early, and the mode is filled in only once
  // every step was agreed to, so a failed try leaves no new address behind.
  EFI_STATUS Start() {
    ++self->dhcp_starts;
    auto discover = Record(ClientMessage());
    if (EFI_ERROR(Call(Dhcp4SendDiscover, discover))) return EFI_ABORTED;
    // The client itself hears the limit it asked for.
    EXPECT_EQ(discover[8 + Dhcp4Message::kMinimumSize + 5], 0x05);
    // The callback must have lowered the limit inside the record itself: 0x05DC (1500) went in and
    // 0x05C0 (1472) has to come out.
    EXPECT_EQ(discover[8 + Dhcp4Message::kMinimumSize + 6], 0xC0);
    // All records are built before the first is shown and live until the exchange ends, because
    // the first is needed again for the choice.
    std::vector<std::vector<uint8_t>> records;
    for (const auto& offer : self->offers) records.push_back(Record(offer));
    for (auto& record : records) {
      const EFI_STATUS answer = Call(Dhcp4RcvdOffer, record);
      if (answer == EFI_ABORTED) return EFI_ABORTED;
      // Not ready is the answer that keeps the client collecting. Any other would mean that the
      // caller settled before it had seen all the offers.
      EXPECT_EQ(answer, EFI_NOT_READY);
    }
    if (records.empty()) return EFI_TIMEOUT;
    EFI_DHCP4_PACKET* replacement = nullptr;
    // The first offer is put forward. If the callback leaves the replacement null, that offer
    // stands; otherwise the packet it points to is used.
    if (const EFI_STATUS status = Call(Dhcp4SelectOffer, records[0], &replacement); EFI_ERROR(status)) return status;
    const auto* chosen = replacement != nullptr ? replacement : reinterpret_cast<EFI_DHCP4_PACKET*>(records[0].data());
    const auto* bytes = reinterpret_cast<const uint8_t*>(&chosen->Dhcp4);
    // Length counts from the message's first byte, so the eight bytes of the record's head are
    // left out and a test can compare this with an entry of offers.
    self->chosen.assign(bytes, bytes + chosen->Length);
    auto request = Record(ClientMessage());
    if (EFI_ERROR(Call(Dhcp4SendRequest, request))) return EFI_ABORTED;
    // The acknowledgement repeats the chosen message, so the caller finds the same address and
    // options in it as in the offer.
    auto acknowledgement = Record(self->chosen);
    if (EFI_ERROR(Call(Dhcp4RcvdAck, acknowledgement))) return EFI_ABORTED;
    mode.State = Dhcp4Bound;
    std::memcpy(mode.ClientAddress.Addr, &chosen->Dhcp4.Header.YourAddr, 4);
    mode.SubnetMask = {{255, 255, 255, 0}};
    mode.RouterAddress = {{192, 0, 2, 1}};
    return EFI_SUCCESS;
  }
};

// As with the DHCP child, the protocol must stay first for the casts. Request and Response finish
// their tokens before they return.
struct FakeHttpBootServices::HttpChild {
  EFI_HTTP_PROTOCOL protocol{
      .GetModeData = nullptr,
      .Configure = [](EFI_HTTP_PROTOCOL* p, const EFI_HTTP_CONFIG_DATA* data) -> EFI_STATUS {
        reinterpret_cast<HttpChild*>(p)->configured = data != nullptr;
        return EFI_SUCCESS;
      },
      .Request = [](EFI_HTTP_PROTOCOL* p, EFI_HTTP_TOKEN* token) -> EFI_STATUS {
        return reinterpret_cast<HttpChild*>(p)->Request(*token);
      },
      .Cancel = [](EFI_HTTP_PROTOCOL*, EFI_HTTP_TOKEN*) -> EFI_STATUS { return EFI_SUCCESS; },
      .Response = [](EFI_HTTP_PROTOCOL* p, EFI_HTTP_TOKEN* token) -> EFI_STATUS {
        return reinterpret_cast<HttpChild*>(p)->Response(*token);
      },
      .Poll = [](EFI_HTTP_PROTOCOL*) -> EFI_STATUS {
        // No data is waiting to be moved here; a poll only gives calls that were deferred their
        // turn.
        RunDeferredCalls();
        return EFI_SUCCESS;
      },
  };
  EFI_HANDLE handle = nullptr;
  bool configured = false;
  // The response whose head was read last, as a copy of its own from which body reads take their
  // bytes. It is empty until the first head.
  std::optional<ScriptedResponse> current;

  EFI_STATUS Request(EFI_HTTP_TOKEN& token) {
    if (!configured) return EFI_NOT_STARTED;
    const EFI_HTTP_MESSAGE& message = *token.Message;
    SeenRequest seen{.method = message.Data.Request->Method, .url = message.Data.Request->Url};
    // Names and values are copied, as the token's memory is the caller's. A name that comes twice
    // keeps its last value.
    for (size_t index = 0; index < message.HeaderCount; ++index)
      seen.headers[message.Headers[index].FieldName] = message.Headers[index].FieldValue;
    self->requests.push_back(seen);
    // The status is set before the signal, because the event's notification may look at it at
    // once.
    token.Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token.Event);
  }

  // A token with a place for the response reads a head and moves on to the next scripted response,
  // even if body pieces of the last are left. A token without one reads the current body. With the
  // script used up, the event is not signalled.
  EFI_STATUS Response(EFI_HTTP_TOKEN& token) {
    EFI_HTTP_MESSAGE& message = *token.Message;
    if (message.Data.Response != nullptr) {
      if (self->responses.empty()) return EFI_NOT_READY;
      current = self->responses.front();
      self->responses.pop_front();
      message.Data.Response->StatusCode = current->code;
      message.HeaderCount = current->headers.size();
      message.Headers = static_cast<EFI_HTTP_HEADER*>(PoolAlloc(sizeof(EFI_HTTP_HEADER) * current->headers.size()));
      for (size_t index = 0; index < current->headers.size(); ++index)
        message.Headers[index] = {PoolText(current->headers[index].first), PoolText(current->headers[index].second)};
      message.BodyLength = 0;
      // The head is filled in for an error too, so the caller can still read the code and headers.
      // Codes below 300, such as 100 and 204, count as success.
      token.Status = current->code >= HTTP_STATUS_300_MULTIPLE_CHOICES ? EFI_HTTP_ERROR : EFI_SUCCESS;
    } else if (!current || current->body.empty()) {
      message.BodyLength = 0;
      token.Status = current ? current->body_failure : EFI_NOT_STARTED;
    } else {
      std::string& piece = current->body.front();
      // A read never joins two pieces. With room for 10 bytes, a piece of 14 is handed out as 10
      // and then 4.
      const size_t count = std::min(piece.size(), message.BodyLength);
      std::memcpy(message.Body, piece.data(), count);
      piece.erase(0, count);
      // This ends the life of the reference to the piece, so only the count is used afterwards.
      if (piece.empty()) current->body.erase(current->body.begin());
      message.BodyLength = count;
      token.Status = EFI_SUCCESS;
    }
    return BootServices().SignalEvent(token.Event);
  }
};

// The installed interfaces point into this object, at its tables and paths, so they must be filled
// in before the installs and the object must stay where it is. The card and the controller get a
// handle each.
FakeHttpBootServices::FakeHttpBootServices() {
  self = this;
  DevicePathBuilder card;
  card.AppendNode(MAC_ADDR_DEVICE_PATH{.MacAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}}, .IfType = 1});
  card_path_ = Must(card.Finish());
  // The controller lies behind the card, as a VLAN's would, so that no driver of the card binds to it.
  constexpr EFI_GUID kBehindCard = "0E5D3C1A-7B44-4F0E-9A51-6C2B8D9E0F13"_guid;
  DevicePathBuilder behind;
  behind.Append(card_path_).AppendNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, {BytesOf(kBehindCard)});
  path_ = Must(behind.Finish());
  dhcp_binding_ = {
      .CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) -> EFI_STATUS {
        auto child = std::make_unique<Dhcp4Child>();
        // The child lives on the heap, so the installed protocol keeps its address when the list
        // grows. Destroying a child does not free it; the list owns it until the fake itself goes.
        child->handle = Must(InstallForGood(nullptr, {&child->protocol}));
        *handle = child->handle;
        self->dhcp_children_.push_back(std::move(child));
        return EFI_SUCCESS;
      },
      .DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE) -> EFI_STATUS { return EFI_SUCCESS; },
  };
  http_binding_ = {
      .CreateChild = [](EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) -> EFI_STATUS {
        auto child = std::make_unique<HttpChild>();
        *handle = Must(InstallForGood(nullptr, {&child->protocol}));
        child->handle = *handle;
        ++self->http_children;
        self->http_children_list_.push_back(std::move(child));
        return EFI_SUCCESS;
      },
      .DestroyChild = [](EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE) -> EFI_STATUS {
        // Only the count goes down, and the tests take zero to mean that the session gave its
        // child back.
        --self->http_children;
        return EFI_SUCCESS;
      },
  };
  config_ = {
      .SetData = [](EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                    const void* data) -> EFI_STATUS {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Other types are accepted and dropped. The name server and gateway lists are kept as raw
        // bytes, four to an address.
        if (type == Ip4Config2DataTypePolicy) self->policy = *static_cast<const EFI_IP4_CONFIG2_POLICY*>(data);
        if (type == Ip4Config2DataTypeDnsServer) self->dns_servers.assign(bytes, bytes + size);
        if (type == Ip4Config2DataTypeGateway) self->gateway.assign(bytes, bytes + size);
        return EFI_SUCCESS;
      },
      .GetData = [](EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) -> EFI_STATUS {
        if (type != Ip4Config2DataTypePolicy) return EFI_NOT_FOUND;
        *static_cast<EFI_IP4_CONFIG2_POLICY*>(data) = self->policy;
        *size = sizeof(self->policy);
        return EFI_SUCCESS;
      },
      .RegisterDataNotify = nullptr,
      .UnregisterDataNotify = nullptr,
  };
  network_mode_ = {.State = EfiSimpleNetworkInitialized,
                   .HwAddressSize = 6,
                   .CurrentAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, 0x56}},
                   .MediaPresentSupported = false};
  // Only the mode is filled in; the functions stay null. The mode says that it cannot report
  // media, which leaves the link to the adapter information.
  network_.Mode = &network_mode_;
  information_ = {
      .GetInformation = [](EFI_ADAPTER_INFORMATION_PROTOCOL*, const EFI_GUID* type, void** block,
                           size_t* size) -> EFI_STATUS {
        if (*type != EFI_ADAPTER_INFO_MEDIA_STATE::kGuid) return EFI_UNSUPPORTED;
        // The link is looked up at each call, so a test can pull it after the driver has bound.
        const EFI_ADAPTER_INFO_MEDIA_STATE state{.MediaState = self->link ? EFI_SUCCESS : EFI_NO_MEDIA};
        *block = PoolAllocCopy(BytesOf(state));
        *size = sizeof(state);
        return EFI_SUCCESS;
      },
      .SetInformation = nullptr,
      .GetSupportedTypes = nullptr,
  };
  Must(InstallForGood(
      nullptr, {ProtocolInterface(EFI_DEVICE_PATH_PROTOCOL::kGuid, card_path_.Raw()), &network_, &information_}));
  controller_ = Must(
      InstallForGood(nullptr, {ProtocolInterface(EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()),
                               ProtocolInterface(EFI_DHCP4_PROTOCOL::kServiceBindingGuid, &dhcp_binding_),
                               ProtocolInterface(EFI_HTTP_PROTOCOL::kServiceBindingGuid, &http_binding_), &config_}));
}

FakeHttpBootServices::~FakeHttpBootServices() { self = nullptr; }

}  // namespace lumvo::tests
