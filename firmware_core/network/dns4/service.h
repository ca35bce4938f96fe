// The DNS service of one controller and its children. A configured child has a UDP child of its own, at its own
// port, through which its queries go to the servers one try after another.
#pragma once

#include <optional>

#include "base/net/dns_message.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/udp4.h"

namespace lumvo::firmware_core::network::dns4 {

class Dns4Child;

// One host name being resolved for one token.
struct Query : ListNode<> {
  Dns4Child* child = nullptr;
  EFI_DNS4_COMPLETION_TOKEN* token = nullptr;
  DnsQuestion question;
  uint16_t id = 0;
  Vector<uint32_t> servers;  // Host order.
  Vector<bool> asked;        // Whether each server was asked: only those may answer.
  uint32_t tries = 0, tried = 0;
  uint32_t interval = 0;  // Seconds between tries.
  EFI_STATUS failure = EFI_TIMEOUT;
  Event retry;
  Buffer message;
  EFI_UDP4_SESSION_DATA session{};
  EFI_UDP4_TRANSMIT_DATA transmit_data{};
  EFI_UDP4_COMPLETION_TOKEN transmit{};
  Event sent;
  bool sending = false;
};

class Dns4Service;

class Dns4Child : public ListNode<>, public Implements<Dns4Child, EFI_DNS4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DNS4"_signature;
  static constexpr size_t kPendingLimit = 32;

  explicit Dns4Child(Dns4Service& service);
  ~Dns4Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && udp_.Handle() == lower_child; }

  bool destroying = false;

  void Retry(Query& query);

 private:
  Result<void> GetModeData(EFI_DNS4_MODE_DATA& mode);
  Result<void> Configure(const EFI_DNS4_CONFIG_DATA* configuration);
  Result<void> HostNameToIp(const CHAR16* host_name, EFI_DNS4_COMPLETION_TOKEN* token);
  Result<void> Poll();
  Result<void> Cancel(EFI_DNS4_COMPLETION_TOKEN* token);

  Result<Vector<uint32_t>> Servers() const;
  Result<uint16_t> FreshId() const;
  void Send(Query& query);
  void PostReceive();
  void TakeReceive();
  void TakeMessage(Bytes message, uint32_t source, uint16_t source_port);
  void Complete(Query& query, EFI_STATUS status, Vector<uint32_t> addresses = {});
  void Reset();

  Dns4Service& service_;
  service_binding::UpperChildHandle<EFI_UDP4_PROTOCOL> handle_;
  std::optional<EFI_DNS4_CONFIG_DATA> configuration_;
  Vector<EFI_IPv4_ADDRESS> configured_servers_;
  service_binding::LowerChild<EFI_UDP4_PROTOCOL> udp_;
  EFI_UDP4_COMPLETION_TOKEN receive_{};
  Event received_;
  bool receiving_ = false;
  List<Query> queries_;
  size_t query_count_ = 0;
};

class Dns4Service
    : public service_binding::LayeredService<Dns4Service, Dns4Child, EFI_UDP4_PROTOCOL, EFI_DNS4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DNSS"_signature;
  static constexpr const CHAR16* kDriverName = u"DNS Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"DNSv4 Network Service";

  using LayeredService::LayeredService;
};

}  // namespace lumvo::firmware_core::network::dns4
