// The DNS service of one controller and its children, for either IP version: the family (families.h) says what
// differs. A configured child has a UDP child of its own, at its own port, through which its queries go to the
// servers one try after another.
#pragma once

#include <optional>

#include "base/net/dns_message.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"

namespace lumvo::firmware_core::network::dns {

template <class Family>
class DnsChild;

// One host name being resolved for one token.
template <class Family>
struct Query : ListNode<> {
  DnsChild<Family>* child = nullptr;
  typename Family::Token* token = nullptr;
  DnsQuestion question;
  uint16_t id = 0;
  Vector<typename Family::WireAddress> servers;
  Vector<bool> asked;  // Whether each server was asked: only those may answer.
  uint32_t tries = 0, tried = 0;
  uint32_t interval = 0;  // Seconds between tries.
  EFI_STATUS failure = EFI_TIMEOUT;
  Event retry;
  Buffer message;
  typename Family::UdpSessionData session{};
  typename Family::UdpTransmitData transmit_data{};
  typename Family::UdpToken transmit{};
  Event sent;
  bool sending = false;
};

template <class Family>
class DnsService;

template <class Family>
class DnsChild : public ListNode<>, public Implements<DnsChild<Family>, typename Family::Protocol> {
 public:
  using WireAddress = typename Family::WireAddress;
  using ConfigData = typename Family::ConfigData;
  using Token = typename Family::Token;
  using UdpProtocol = typename Family::UdpProtocol;

  static constexpr uint64_t kSignature = Family::kChildSignature;
  static constexpr size_t kPendingLimit = 32;

  explicit DnsChild(DnsService<Family>& service);
  ~DnsChild();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && udp_.Handle() == lower_child; }

  bool destroying = false;

  void Retry(Query<Family>& query);

 private:
  Result<void> GetModeData(typename Family::ModeData& mode);
  Result<void> Configure(const ConfigData* configuration);
  Result<void> HostNameToIp(const CHAR16* host_name, Token* token);
  Result<void> Poll();
  Result<void> Cancel(Token* token);

  Result<Vector<WireAddress>> Servers() const;
  Result<uint16_t> FreshId() const;
  void Send(Query<Family>& query);
  void PostReceive();
  void TakeReceive();
  void TakeMessage(Bytes message, const WireAddress& source, uint16_t source_port);
  void Complete(Query<Family>& query, EFI_STATUS status, Vector<Bytes> addresses = {});
  void Reset();

  DnsService<Family>& service_;
  service_binding::UpperChildHandle<UdpProtocol> handle_;
  std::optional<ConfigData> configuration_;
  Vector<WireAddress> configured_servers_;
  service_binding::LowerChild<UdpProtocol> udp_;
  typename Family::UdpToken receive_{};
  Event received_;
  bool receiving_ = false;
  List<Query<Family>> queries_;
  size_t query_count_ = 0;
};

template <class Family>
class DnsService : public service_binding::LayeredService<DnsService<Family>, DnsChild<Family>,
                                                          typename Family::UdpProtocol, typename Family::Protocol> {
  using Layered = service_binding::LayeredService<DnsService<Family>, DnsChild<Family>, typename Family::UdpProtocol,
                                                  typename Family::Protocol>;

 public:
  static constexpr uint64_t kSignature = Family::kServiceSignature;
  static constexpr const CHAR16* kDriverName = Family::kDriverName;
  static constexpr const CHAR16* kServiceName = Family::kServiceName;

  using Layered::Layered;
};

}  // namespace lumvo::firmware_core::network::dns
