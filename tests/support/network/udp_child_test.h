// The set-up that the UDP tests of both IP versions share: the core's UDP service on the controller of an IP layer
// that the test plays, children with a receive and a transmit token whose events set flags, and the ways a test sends
// through a child, reads what it received and gives that back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip4.h"
#include "tests/support/network/fake_ip6.h"
#include "uefi/protocol/udp4.h"
#include "uefi/protocol/udp6.h"

namespace lumvo::tests {

struct Udp4Version {
  using Protocol = EFI_UDP4_PROTOCOL;
  using Token = EFI_UDP4_COMPLETION_TOKEN;
  using Config = EFI_UDP4_CONFIG_DATA;
  using Session = EFI_UDP4_SESSION_DATA;
  using TransmitData = EFI_UDP4_TRANSMIT_DATA;
  using ReceiveData = EFI_UDP4_RECEIVE_DATA;
  using Fragment = EFI_UDP4_FRAGMENT_DATA;
  using Ip = FakeIp4;
};

struct Udp6Version {
  using Protocol = EFI_UDP6_PROTOCOL;
  using Token = EFI_UDP6_COMPLETION_TOKEN;
  using Config = EFI_UDP6_CONFIG_DATA;
  using Session = EFI_UDP6_SESSION_DATA;
  using TransmitData = EFI_UDP6_TRANSMIT_DATA;
  using ReceiveData = EFI_UDP6_RECEIVE_DATA;
  using Fragment = EFI_UDP6_FRAGMENT_DATA;
  using Ip = FakeIp6;
};

template <class Version>
class UdpChildTest : public testing::Test {
 protected:
  using Protocol = typename Version::Protocol;
  using Ip = typename Version::Ip;
  using Datagram = typename Ip::Datagram;

  explicit UdpChildTest(typename Ip::Options options) : ip_(std::move(options)) {
    ip_.Connect();
    binding_ =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(ip_.Controller(), Protocol::kServiceBindingGuid)));
  }

  struct Client {
    EFI_HANDLE handle = nullptr;
    Protocol* udp = nullptr;
    bool received = false, sent = false;
    typename Version::Token receive{}, transmit{};
    Event receive_event, transmit_event;
  };

  Client& NewClient() {
    Client& client = *clients_.emplace_back(std::make_unique<Client>());
    EXPECT_OK(binding_->CreateChild(binding_, &client.handle));
    client.udp = Must(ProtocolOn<Protocol>(client.handle));
    client.receive_event = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &client.received}));
    client.transmit_event = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &client.sent}));
    client.receive.Event = client.receive_event.Get();
    client.transmit.Event = client.transmit_event.Get();
    return client;
  }

  Client& Configured(const typename Version::Config& config) {
    Client& client = NewClient();
    EXPECT_OK(client.udp->Configure(client.udp, &config));
    return client;
  }

  static EFI_STATUS Listen(Client& client) {
    client.received = false;
    return client.udp->Receive(client.udp, &client.receive);
  }

  // Sends the bytes in one fragment with the session's addresses, and gives the datagram that left, if one did; the
  // status of Transmit stays in last_send_.
  std::optional<Datagram> SendWith(Client& client, const std::vector<uint8_t>& bytes,
                                   typename Version::Session& session) {
    typename Version::TransmitData data{
        .UdpSessionData = &session,
        .DataLength = static_cast<uint32_t>(bytes.size()),
        .FragmentCount = 1,
        .FragmentTable = {{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())}}};
    client.transmit.Packet.TxData = &data;
    client.sent = false;
    last_send_ = client.udp->Transmit(client.udp, &client.transmit);
    if (EFI_ERROR(last_send_) || !client.sent) return std::nullopt;
    EXPECT_OK(client.transmit.Status);
    if (ip_.sent.empty()) return std::nullopt;
    Datagram datagram = ip_.sent.back();
    ip_.sent.clear();
    return datagram;
  }

  static std::vector<uint8_t> ReceivedBytes(const Client& client) {
    std::vector<uint8_t> bytes;
    const typename Version::ReceiveData& data = *client.receive.Packet.RxData;
    for (const typename Version::Fragment& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
      const auto* start = static_cast<const uint8_t*>(fragment.FragmentBuffer);
      bytes.insert(bytes.end(), start, start + fragment.FragmentLength);
    }
    EXPECT_EQ(bytes.size(), data.DataLength);
    return bytes;
  }

  static void GiveBack(const Client& client) {
    EXPECT_OK(BootServices().SignalEvent(client.receive.Packet.RxData->RecycleSignal));
  }

  Machine machine_;
  Ip ip_;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  std::vector<std::unique_ptr<Client>> clients_;
  EFI_STATUS last_send_ = EFI_SUCCESS;
};

}  // namespace lumvo::tests
