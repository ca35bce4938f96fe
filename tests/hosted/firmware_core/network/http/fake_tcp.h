// A TCP layer played by the test, under the HTTP client: a controller with the TCP and DNS service bindings of both IP
// versions and the IPv4 settings' gateways. Each configured TCP child is one connection, which the test answers as the
// server: it reads what the client sent, sends bytes (kept until a receive takes them, as a real connection keeps
// them), and closes. Names resolve from a table; the connection opens at once unless told otherwise.
//
//   FakeTcp tcp;
//   tcp.Connect();
//   FakeTcp::Connection& server = tcp.Last();
//   server.Send("HTTP/1.1 200 OK\r\n...");
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/net/address.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/tcp6.h"

namespace lumvo::tests {

// Puts protocol structs with static functions on a controller, so that the client under test
// reaches this fake where it expects TCP and DNS. A service binding call makes a Connection; the
// client configures and connects it, Transmit appends to received, and Receive queues a token that
// Feed pairs with bytes from pending. The TCP6 functions forward to the TCP4 ones on the same
// Connection, so both versions share one state. Service binding, resolver and settings calls find
// the fake through current_, so only one FakeTcp can serve at a time. Tokens belong to the client
// and complete by signalling their event, often before the call returns.
class FakeTcp {
 public:
  // What the connection gives a receive once the server has closed and nothing is left.
  static constexpr EFI_STATUS kConnectionFin = static_cast<EFI_STATUS>(EFI_ERROR_BIT | 104);

  // One child of either TCP binding. The protocol structs are embedded because Of and Of6 step
  // back from their addresses to the Connection, so it must not move while it is installed.
  struct Connection {
    FakeTcp* tcp = nullptr;
    EFI_TCP4_PROTOCOL protocol{};
    EFI_TCP6_PROTOCOL protocol6{};
    bool ipv6 = false;
    // Holds a value only while a TCP6 child is configured.
    std::optional<EFI_TCP6_CONFIG_DATA> configuration6;
    EFI_HANDLE handle = nullptr;
    // Holds a value while the child is configured. On a TCP6 child it is a zeroed record, there so
    // that ConnectTo's check passes.
    std::optional<EFI_TCP4_CONFIG_DATA> configuration;
    // Copied when the child is configured, since the configuration itself holds only the client's
    // pointer to the options. It stays after the child is unconfigured.
    std::optional<EFI_TCP4_OPTION> options;
    // Serves TCP6 children too; GetModeData6 casts it.
    EFI_TCP4_CONNECTION_STATE state = Tcp4StateClosed;
    std::vector<uint32_t> gateways;  // Routes added, host order.
    std::string received;            // What the client sent.
    std::string pending;             // What the server sent and no receive has taken yet.
    // Waiting receives, oldest first. The tokens are the client's, and must stay valid until they
    // complete or are cancelled.
    std::list<EFI_TCP4_IO_TOKEN*> receives;
    bool closed_by_server = false;
    bool gone = false;
    bool used = false;  // It was configured.
    // Set from ConnectTo until FinishConnect, and null when no opening is waiting.
    EFI_TCP4_CONNECTION_TOKEN* connect = nullptr;

    // Needs a configured TCP4 child. The zeroed record of a TCP6 child would give 0.
    uint32_t Remote() const { return Ipv4ToHost(configuration->AccessPoint.RemoteAddress); }
    uint16_t RemotePort() const {
      return ipv6 ? configuration6->AccessPoint.RemotePort : configuration->AccessPoint.RemotePort;
    }

    void Send(std::string_view bytes) {
      // With no receive waiting, the bytes stay here until one comes.
      pending += bytes;
      Feed();
    }
    // The server's FIN: receives get what is left, then the end.
    void Close() {
      closed_by_server = true;
      // CloseWait still lets Transmit and Receive through, so the client can go on sending and can
      // fetch what is left in pending.
      state = Tcp4StateCloseWait;
      Feed();
    }
    // What the client sent since the last look.
    std::string Take() { return std::exchange(received, {}); }

    void Feed() {
      // Runs until tokens or bytes run out. After a close it goes on without bytes, so every
      // receive still waiting gets an end.
      while (!receives.empty() && (!pending.empty() || closed_by_server)) {
        EFI_TCP4_IO_TOKEN* token = receives.front();
        // Taken off the list before its event is signalled, because the notification may call
        // Receive and come back into Feed.
        receives.pop_front();
        EFI_TCP4_RECEIVE_DATA& data = *token->Packet.RxData;
        // The end is reported only once pending is empty, so bytes sent before a close are never
        // lost to it.
        if (pending.empty()) {
          data.DataLength = 0;
          token->CompletionToken.Status = kConnectionFin;
        } else {
          size_t count = 0;
          for (EFI_TCP4_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
            // With 6 bytes pending and two fragments of 4, the first takes 4 and the second 2.
            // Fragments after the last byte get length 0.
            const size_t each = std::min<size_t>(fragment.FragmentLength, pending.size() - count);
            std::copy_n(pending.data() + count, each, static_cast<char*>(fragment.FragmentBuffer));
            // The client's capacity is overwritten with the number of bytes placed there.
            fragment.FragmentLength = static_cast<uint32_t>(each);
            count += each;
          }
          // Removed before the signal, so a nested Feed cannot hand out the same bytes twice. A
          // receive of 4 out of 10 bytes leaves 6 for the next.
          pending.erase(0, count);
          data.DataLength = static_cast<uint32_t>(count);
          token->CompletionToken.Status = EFI_SUCCESS;
        }
        EXPECT_OK(BootServices().SignalEvent(token->CompletionToken.Event));
      }
    }
  };

  // A controller without with_tcp4 has TCP6 alone, as a card without IPv4 does.
  explicit FakeTcp(bool with_tcp4 = true) {
    tcp_binding_ = {&FakeTcp::CreateChild, &FakeTcp::DestroyChild};
    dns_binding_ = {&FakeTcp::CreateDnsChild, &FakeTcp::DestroyDnsChild};
    tcp6_binding_ = {&FakeTcp::CreateChild6, &FakeTcp::DestroyChild6};
    dns6_binding_ = {&FakeTcp::CreateDns6Child, &FakeTcp::DestroyDns6Child};
    // Only GetData is provided, so the client can read the settings but must not call the other
    // functions.
    settings_ = {nullptr, &FakeTcp::GetData, nullptr, nullptr};
    // Set before anything is installed, since the static functions need it as soon as a client can
    // call them.
    current_ = this;
    // The null handle makes a new controller, and the TCP4 set below joins the same one.
    controller_ =
        Must(InstallForGood(nullptr, {ProtocolInterface(EFI_TCP6_PROTOCOL::kServiceBindingGuid, &tcp6_binding_),
                                      ProtocolInterface(EFI_DNS6_PROTOCOL::kServiceBindingGuid, &dns6_binding_)}));
    if (with_tcp4) {
      Must(InstallForGood(controller_, {ProtocolInterface(EFI_TCP4_PROTOCOL::kServiceBindingGuid, &tcp_binding_),
                                        ProtocolInterface(EFI_DNS4_PROTOCOL::kServiceBindingGuid, &dns_binding_),
                                        ProtocolInterface(EFI_IP4_CONFIG2_PROTOCOL::kGuid, &settings_)}));
    }
  }
  // The functions that go through current_ must not be called after this.
  ~FakeTcp() { current_ = nullptr; }

  EFI_HANDLE Controller() const { return controller_; }
  // Installing the protocols starts no driver by itself; this call does, down through the child
  // controllers.
  void Connect() const { EXPECT_OK(BootServices().ConnectController(controller_, nullptr, nullptr, true)); }

  // Children in the order they were made; those the client destroyed stay, marked gone. The service's own child is
  // never configured, and only configured ones count as connections.
  std::vector<std::unique_ptr<Connection>> connections;
  // The newest child, whether or not it is configured. At least one must exist.
  Connection& Last() { return *connections.back(); }
  // Counts destroyed connections too. Of three children, one never configured and one destroyed
  // after use, Opened gives 2 and Live gives 1.
  size_t Opened() const {
    return static_cast<size_t>(std::ranges::count_if(connections, [](const auto& each) { return each->used; }));
  }
  size_t Live() const {
    return static_cast<size_t>(
        std::ranges::count_if(connections, [](const auto& each) { return each->used && !each->gone; }));
  }

  // Addresses in host order. A name that is not in the table ends its lookup with EFI_NOT_FOUND.
  std::map<std::u16string, uint32_t> names;  // What the resolver answers.
  // Separate from names, so a name can exist for one IP version alone.
  std::map<std::u16string, EFI_IPv6_ADDRESS> names6;
  // In host order. While it is empty, GetData answers EFI_NOT_FOUND.
  std::vector<uint32_t> gateways;           // The settings' Gateway item.
  // Used when connect_at_once is set; otherwise the test passes the status to FinishConnect.
  EFI_STATUS connect_status = EFI_SUCCESS;  // How a connection's opening ends.
  bool connect_at_once = true;
  // Counts lookups of both IP versions, including those that find nothing.
  size_t lookups = 0;

  // Ends a connection's opening that connect_at_once left waiting.
  void FinishConnect(Connection& connection, EFI_STATUS status) {
    // A failed assertion returns from the function here, so the null token below is never
    // followed.
    ASSERT_NE(connection.connect, nullptr);
    // The state changes before the signal, so a client that sends from its notification already
    // finds the connection established.
    connection.state = EFI_ERROR(status) ? Tcp4StateClosed : Tcp4StateEstablished;
    connection.connect->CompletionToken.Status = status;
    // The token is forgotten before the event is signalled, so the notification finds no opening
    // still waiting.
    EXPECT_OK(BootServices().SignalEvent(std::exchange(connection.connect, nullptr)->CompletionToken.Event));
  }

 private:
  static Connection& Of(EFI_TCP4_PROTOCOL* protocol) {
    // If protocol lies 8 bytes into the Connection, a self at 0x1008 gives the Connection at
    // 0x1000.
    return *reinterpret_cast<Connection*>(reinterpret_cast<uint8_t*>(protocol) - offsetof(Connection, protocol));
  }

  static void Abort(Connection& connection) {
    // The loop walks a list of its own, so a notification that changes receives cannot disturb it.
    for (EFI_TCP4_IO_TOKEN* token : std::exchange(connection.receives, {})) {
      token->CompletionToken.Status = EFI_ABORTED;
      EXPECT_OK(BootServices().SignalEvent(token->CompletionToken.Event));
    }
    connection.state = Tcp4StateClosed;
  }

  static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto connection = std::make_unique<Connection>();
    connection->tcp = current_;
    // Filled by position, so the order must match the protocol's declaration. The null slots are
    // Accept and Close, which the client must not call.
    connection->protocol = {
        &FakeTcp::GetModeData, &FakeTcp::Configure, &FakeTcp::Routes, &FakeTcp::ConnectTo, nullptr,
        &FakeTcp::Transmit,    &FakeTcp::Receive,   nullptr,          &FakeTcp::Cancel,    &FakeTcp::Poll};
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_TCP4_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &connection->protocol);
    // Nothing has been recorded yet, and the Connection is freed on return.
    if (EFI_ERROR(status)) return status;
    connection->handle = *handle;
    // The vector may grow and move its pointers, but the Connection stays at the address that was
    // installed.
    current_->connections.push_back(std::move(connection));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    for (const auto& connection : current_->connections) {
      // Destroyed children stay in the list, and a new child may get an old handle value, so the
      // gone ones must not match.
      if (connection->gone || connection->handle != handle) continue;
      const EFI_STATUS status =
          BootServices().UninstallProtocolInterface(handle, &EFI_TCP4_PROTOCOL::kGuid, &connection->protocol);
      // If the protocol cannot be removed, the child stays live and its receives go on waiting.
      if (EFI_ERROR(status)) return status;
      Abort(*connection);
      // Marked and not erased, so the test can still read what the client sent.
      connection->gone = true;
      return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
  }

  static Connection& Of6(EFI_TCP6_PROTOCOL* protocol) {
    return *reinterpret_cast<Connection*>(reinterpret_cast<uint8_t*>(protocol) - offsetof(Connection, protocol6));
  }

  static EFI_STATUS CreateChild6(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto connection = std::make_unique<Connection>();
    connection->tcp = current_;
    connection->ipv6 = true;
    // The forwarding lambdas pass the TCP4 struct of the same Connection, from which Of finds its
    // way back. Tokens go through without a cast, so the two versions' token types must stay
    // interchangeable.
    connection->protocol6 = {
        &FakeTcp::GetModeData6,
        &FakeTcp::Configure6,
        [](EFI_TCP6_PROTOCOL* self, EFI_TCP6_CONNECTION_TOKEN* token) { return ConnectTo(&Of6(self).protocol, token); },
        nullptr,
        [](EFI_TCP6_PROTOCOL* self, EFI_TCP6_IO_TOKEN* token) { return Transmit(&Of6(self).protocol, token); },
        [](EFI_TCP6_PROTOCOL* self, EFI_TCP6_IO_TOKEN* token) { return Receive(&Of6(self).protocol, token); },
        nullptr,
        [](EFI_TCP6_PROTOCOL* self, EFI_TCP6_COMPLETION_TOKEN* token) { return Cancel(&Of6(self).protocol, token); },
        [](EFI_TCP6_PROTOCOL*) { return EFI_STATUS{EFI_SUCCESS}; }};
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_TCP6_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &connection->protocol6);
    if (EFI_ERROR(status)) return status;
    connection->handle = *handle;
    current_->connections.push_back(std::move(connection));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyChild6(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    for (const auto& connection : current_->connections) {
      if (connection->gone || connection->handle != handle) continue;
      const EFI_STATUS status =
          BootServices().UninstallProtocolInterface(handle, &EFI_TCP6_PROTOCOL::kGuid, &connection->protocol6);
      // Only protocol6 was installed on this handle, so it is the one removed; protocol serves the
      // forwarding alone.
      if (EFI_ERROR(status)) return status;
      Abort(*connection);
      connection->gone = true;
      return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
  }

  static EFI_STATUS GetModeData6(EFI_TCP6_PROTOCOL* self, EFI_TCP6_CONNECTION_STATE* state, EFI_TCP6_CONFIG_DATA*,
                                 EFI_IP6_MODE_DATA*, EFI_MANAGED_NETWORK_CONFIG_DATA*, EFI_SIMPLE_NETWORK_MODE*) {
    Connection& connection = Of6(self);
    // The cast relies on both versions numbering their states alike.
    if (state != nullptr) *state = static_cast<EFI_TCP6_CONNECTION_STATE>(connection.state);
    return connection.configuration6 ? EFI_SUCCESS : EFI_NOT_STARTED;
  }

  static EFI_STATUS Configure6(EFI_TCP6_PROTOCOL* self, const EFI_TCP6_CONFIG_DATA* config) {
    Connection& connection = Of6(self);
    if (config == nullptr) {
      // A null configuration resets the child: waiting receives end with EFI_ABORTED, and it can
      // then be configured again.
      Abort(connection);
      connection.configuration6.reset();
      connection.configuration.reset();
      return EFI_SUCCESS;
    }
    // A configured child must be reset with null before it takes new settings.
    if (connection.configuration6) return EFI_ACCESS_DENIED;
    connection.configuration6 = *config;
    // The IPv4 record stands in for the shared parts of the fake.
    connection.configuration = EFI_TCP4_CONFIG_DATA{};
    // Never cleared, so Opened still counts the connection after a reset.
    connection.used = true;
    if (config->ControlOption != nullptr) connection.options = *config->ControlOption;
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetModeData(EFI_TCP4_PROTOCOL* self, EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA*,
                                EFI_IP4_MODE_DATA*, EFI_MANAGED_NETWORK_CONFIG_DATA*, EFI_SIMPLE_NETWORK_MODE*) {
    Connection& connection = Of(self);
    // The state is given even when the child is not configured and the call returns
    // EFI_NOT_STARTED.
    if (state != nullptr) *state = connection.state;
    return connection.configuration ? EFI_SUCCESS : EFI_NOT_STARTED;
  }

  static EFI_STATUS Configure(EFI_TCP4_PROTOCOL* self, const EFI_TCP4_CONFIG_DATA* config) {
    Connection& connection = Of(self);
    if (config == nullptr) {
      Abort(connection);
      connection.configuration.reset();
      return EFI_SUCCESS;
    }
    if (connection.configuration) return EFI_ACCESS_DENIED;
    connection.configuration = *config;
    connection.used = true;
    if (config->ControlOption != nullptr) connection.options = *config->ControlOption;
    return EFI_SUCCESS;
  }

  static EFI_STATUS Routes(EFI_TCP4_PROTOCOL* self, BOOLEAN, const EFI_IPv4_ADDRESS*, const EFI_IPv4_ADDRESS*,
                           const EFI_IPv4_ADDRESS* gateway) {
    // Only the gateway is kept; the other arguments are not looked at.
    Of(self).gateways.push_back(Ipv4ToHost(*gateway));
    return EFI_SUCCESS;
  }

  static EFI_STATUS ConnectTo(EFI_TCP4_PROTOCOL* self, EFI_TCP4_CONNECTION_TOKEN* token) {
    Connection& connection = Of(self);
    if (!connection.configuration) return EFI_NOT_STARTED;
    connection.state = Tcp4StateSynSent;
    // Stored before FinishConnect, which asserts that a token is waiting.
    connection.connect = token;
    // The token is completed inside this call. A failing connect_status reaches the client through
    // the token, while the call itself still succeeds.
    if (connection.tcp->connect_at_once) connection.tcp->FinishConnect(connection, connection.tcp->connect_status);
    return EFI_SUCCESS;
  }

  static EFI_STATUS Transmit(EFI_TCP4_PROTOCOL* self, EFI_TCP4_IO_TOKEN* token) {
    Connection& connection = Of(self);
    // CloseWait is allowed because a server's close ends only its own direction.
    if (connection.state != Tcp4StateEstablished && connection.state != Tcp4StateCloseWait) return EFI_NOT_STARTED;
    const EFI_TCP4_TRANSMIT_DATA& data = *token->Packet.TxData;
    size_t total = 0;
    for (const EFI_TCP4_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
      connection.received.append(static_cast<const char*>(fragment.FragmentBuffer), fragment.FragmentLength);
      total += fragment.FragmentLength;
    }
    // The declared length must equal the sum of the fragments; 3 and 5 bytes need a DataLength of
    // 8.
    EXPECT_EQ(total, data.DataLength);
    token->CompletionToken.Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->CompletionToken.Event);
  }

  static EFI_STATUS Receive(EFI_TCP4_PROTOCOL* self, EFI_TCP4_IO_TOKEN* token) {
    Connection& connection = Of(self);
    // A receive during the opening is accepted and waits. Only a closed connection refuses it.
    if (connection.state == Tcp4StateClosed) return EFI_NOT_STARTED;
    connection.receives.push_back(token);
    // Bytes already pending complete the token before the call returns.
    connection.Feed();
    return EFI_SUCCESS;
  }

  static EFI_STATUS Cancel(EFI_TCP4_PROTOCOL* self, EFI_TCP4_COMPLETION_TOKEN* token) {
    Connection& connection = Of(self);
    const auto found = std::ranges::find_if(connection.receives, [&](EFI_TCP4_IO_TOKEN* each) {
      // The client passes the CompletionToken inside its I/O token, so the match is by that
      // member's address.
      return token == nullptr || &each->CompletionToken == token;
    });
    if (found == connection.receives.end()) return EFI_NOT_FOUND;
    EFI_TCP4_IO_TOKEN* cancelled = *found;
    // Removed before the signal, so Feed cannot complete the cancelled token as well.
    connection.receives.erase(found);
    cancelled->CompletionToken.Status = EFI_ABORTED;
    return BootServices().SignalEvent(cancelled->CompletionToken.Event);
  }

  static EFI_STATUS Poll(EFI_TCP4_PROTOCOL*) { return EFI_SUCCESS; }

  // The resolver: one child at a time is enough for the client, which resolves once for each connection.
  struct Resolver {
    // The installed interface is this member's address, so the Resolver stays on the heap until
    // DestroyDnsChild.
    EFI_DNS4_PROTOCOL protocol{};
    EFI_HANDLE handle = nullptr;
  };

  static EFI_STATUS CreateDnsChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto resolver = std::make_unique<Resolver>();
    resolver->protocol = {nullptr, &FakeTcp::ConfigureDns, &FakeTcp::HostNameToIp, nullptr, nullptr,
                          nullptr, &FakeTcp::PollDns,      &FakeTcp::CancelDns};
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_DNS4_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &resolver->protocol);
    if (EFI_ERROR(status)) return status;
    resolver->handle = *handle;
    current_->resolvers_.push_back(std::move(resolver));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyDnsChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    auto& resolvers = current_->resolvers_;
    const auto found = std::ranges::find_if(resolvers, [&](const auto& each) { return each->handle == handle; });
    if (found == resolvers.end()) return EFI_UNSUPPORTED;
    // Uninstalled before the erase below, which frees the struct that the handle refers to.
    EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &EFI_DNS4_PROTOCOL::kGuid, &(*found)->protocol));
    resolvers.erase(found);
    return EFI_SUCCESS;
  }

  static EFI_STATUS ConfigureDns(EFI_DNS4_PROTOCOL*, const EFI_DNS4_CONFIG_DATA*) { return EFI_SUCCESS; }

  static EFI_STATUS HostNameToIp(EFI_DNS4_PROTOCOL*, const CHAR16* name, EFI_DNS4_COMPLETION_TOKEN* token) {
    ++current_->lookups;
    // The match is exact, including upper and lower case.
    const auto found = current_->names.find(reinterpret_cast<const char16_t*>(name));
    if (found == current_->names.end()) {
      token->Status = EFI_NOT_FOUND;
    } else {
      // The answer and its list are separate pool blocks, because the client frees each with its
      // own FreePool.
      auto* answer = static_cast<DNS_HOST_TO_ADDR_DATA*>(PoolAlloc(sizeof(DNS_HOST_TO_ADDR_DATA)));
      answer->IpCount = 1;
      answer->IpList = static_cast<EFI_IPv4_ADDRESS*>(PoolAlloc(sizeof(EFI_IPv4_ADDRESS)));
      answer->IpList[0] = Ipv4ToNetwork(found->second);
      token->RspData.H2AData = answer;
      token->Status = EFI_SUCCESS;
    }
    // The token's status carries the result, so a name that is not found still returns the status
    // of the signal.
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS PollDns(EFI_DNS4_PROTOCOL*) { return EFI_SUCCESS; }

  struct Resolver6 {
    EFI_DNS6_PROTOCOL protocol{};
    EFI_HANDLE handle = nullptr;
  };

  static EFI_STATUS CreateDns6Child(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto resolver = std::make_unique<Resolver6>();
    // Configuring accepts anything, and cancelling finds nothing, since each lookup is over before
    // HostNameToIp6 returns.
    resolver->protocol = {nullptr,
                          [](EFI_DNS6_PROTOCOL*, const EFI_DNS6_CONFIG_DATA*) { return EFI_STATUS{EFI_SUCCESS}; },
                          &FakeTcp::HostNameToIp6,
                          nullptr,
                          nullptr,
                          nullptr,
                          [](EFI_DNS6_PROTOCOL*) { return EFI_STATUS{EFI_SUCCESS}; },
                          [](EFI_DNS6_PROTOCOL*, EFI_DNS6_COMPLETION_TOKEN*) { return EFI_STATUS{EFI_NOT_FOUND}; }};
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_DNS6_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &resolver->protocol);
    if (EFI_ERROR(status)) return status;
    resolver->handle = *handle;
    current_->resolvers6_.push_back(std::move(resolver));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyDns6Child(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    auto& resolvers = current_->resolvers6_;
    const auto found = std::ranges::find_if(resolvers, [&](const auto& each) { return each->handle == handle; });
    if (found == resolvers.end()) return EFI_UNSUPPORTED;
    EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &EFI_DNS6_PROTOCOL::kGuid, &(*found)->protocol));
    resolvers.erase(found);
    return EFI_SUCCESS;
  }

  static EFI_STATUS HostNameToIp6(EFI_DNS6_PROTOCOL*, const CHAR16* name, EFI_DNS6_COMPLETION_TOKEN* token) {
    ++current_->lookups;
    const auto found = current_->names6.find(reinterpret_cast<const char16_t*>(name));
    if (found == current_->names6.end()) {
      token->Status = EFI_NOT_FOUND;
    } else {
      auto* answer = static_cast<DNS6_HOST_TO_ADDR_DATA*>(PoolAlloc(sizeof(DNS6_HOST_TO_ADDR_DATA)));
      answer->IpCount = 1;
      answer->IpList = static_cast<EFI_IPv6_ADDRESS*>(PoolAlloc(sizeof(EFI_IPv6_ADDRESS)));
      // Copied as it is: an IPv6 address is a byte array, already in network order.
      answer->IpList[0] = found->second;
      token->RspData.H2AData = answer;
      token->Status = EFI_SUCCESS;
    }
    return BootServices().SignalEvent(token->Event);
  }
  // Lookups complete inside HostNameToIp, so none is ever waiting to be cancelled.
  static EFI_STATUS CancelDns(EFI_DNS4_PROTOCOL*, EFI_DNS4_COMPLETION_TOKEN*) { return EFI_NOT_FOUND; }

  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) {
    if (type != Ip4Config2DataTypeGateway) return EFI_UNSUPPORTED;
    const std::vector<uint32_t>& gateways = current_->gateways;
    if (gateways.empty()) return EFI_NOT_FOUND;
    const size_t needed = gateways.size() * sizeof(EFI_IPv4_ADDRESS);
    // The usual two calls: with two gateways and a size of 0, the first returns
    // EFI_BUFFER_TOO_SMALL and sets the size to 8, and the second fills the buffer.
    if (*size < needed) {
      *size = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    *size = needed;
    for (size_t index = 0; index < gateways.size(); ++index)
      static_cast<EFI_IPv4_ADDRESS*>(data)[index] = Ipv4ToNetwork(gateways[index]);
    return EFI_SUCCESS;
  }

  // Service binding and settings functions get no pointer to the fake, so they reach it through
  // this. The constructor sets it and the destructor clears it.
  static inline FakeTcp* current_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL tcp_binding_{};
  EFI_SERVICE_BINDING_PROTOCOL dns_binding_{};
  EFI_SERVICE_BINDING_PROTOCOL tcp6_binding_{};
  EFI_SERVICE_BINDING_PROTOCOL dns6_binding_{};
  EFI_IP4_CONFIG2_PROTOCOL settings_{};
  EFI_HANDLE controller_ = nullptr;
  std::vector<std::unique_ptr<Resolver>> resolvers_;
  std::vector<std::unique_ptr<Resolver6>> resolvers6_;
};

}  // namespace lumvo::tests
