// HTTP boot on one network controller: its child for each IP version, each with the load-file protocol that the boot
// manager calls, and the session that one call runs: link, DHCP, the boot URI, name servers and routes, the size
// query and the download, and for a disk image the RAM disk that it becomes.
#pragma once

#include "base/device_path/device_path.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/service_child.h"
#include "base/print/format.h"
#include "network/http_boot/offers.h"
#include "network/http_boot/setup_form.h"
#include "network/http_boot/transfer.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::network::http_boot {

class HttpBootPrivate;

// The DHCP service binding of each version, which that version's binding holds by driver, so that the controller's
// disconnection, and the leaving of the layers that DHCP stands on, stop it first.
struct Dhcp4ServiceBinding : EFI_SERVICE_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = EFI_DHCP4_PROTOCOL::kServiceBindingGuid;
};
struct Dhcp6ServiceBinding : EFI_SERVICE_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = EFI_DHCP6_PROTOCOL::kServiceBindingGuid;
};

// The gateway of the first route that leads towards the server: a default route, or one whose prefix covers it.
std::optional<EFI_IPv6_ADDRESS> GatewayTowards(std::span<const EFI_IP6_ROUTE_TABLE> routes,
                                               const EFI_IPv6_ADDRESS& server);

// An address as HTTP boot prints its station's: all eight groups, none shortened.
FixedText<kIpv6TextSize> StationIpv6Text(const EFI_IPv6_ADDRESS& address);

// What the controller carries under the driver's GUID, so that any member finds its record; each child opens it by
// child controller.
struct HttpBootDriverId {
  static constexpr EFI_GUID kGuid = HttpBootInstanceGuid;
  HttpBootPrivate* controller;
};

// The handle through which one IP version boots.
class HttpBootNicChild : public Implements<HttpBootNicChild, EFI_LOAD_FILE_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "HBVN"_signature;

  HttpBootNicChild(HttpBootPrivate& controller, IpVersion version, EFI_HANDLE agent);

  // On a new handle: the controller's path, an IP node of zeros and an empty URI node.
  Result<void> Install();
  Result<void> Uninstall();

  EFI_HANDLE Handle() const { return installed_.Handle(); }
  EFI_HANDLE Agent() const { return agent_; }
  IpVersion Version() const { return version_; }
  DevicePathView Path() const { return path_; }
  // Puts the path that names the boot file in place of the old one; on failure the old one stays.
  Result<void> ReplacePath(DevicePath path);

  EFI_STATUS LoadFile(const EFI_DEVICE_PATH_PROTOCOL& file_path, BOOLEAN boot_policy, size_t& size, void* buffer);

 private:
  HttpBootPrivate& controller_;
  IpVersion version_;
  EFI_HANDLE agent_;
  DevicePath path_;
  InstalledProtocols installed_;
  OpenedProtocol<HttpBootDriverId> by_child_;
};

// What one boot knows; a new session starts from a record of defaults, and ending one puts that back whole.
struct HttpBootSession {
  bool started = false;
  IpVersion version = IpVersion::k4;
  EFI_IPv6_ADDRESS station{};  // IPv4 in the first four bytes.
  EFI_IPv4_ADDRESS subnet_mask{};
  EFI_IPv6_ADDRESS gateway{};
  EFI_IPv6_ADDRESS server{};
  uint16_t port = 0;
  Buffer name_servers;  // 16 bytes for each, an IPv4 address in the first four.
  AsciiString uri;      // The boot file's.
  UrlParseResult uri_parse;
  uint64_t file_size = 0;
  ImageType file_type = ImageType::kUnknown;   // As the size query found it.
  ImageType image_type = ImageType::kUnknown;  // Of this call.
  bool no_ipv6_gateway = false;
  bool reported = false;  // The failure's line is printed already.
  std::optional<AsciiString> path_uri;
  UrlParseResult path_uri_parse;
  OfferCache offers;
  std::optional<SecretText> credentials;
  std::optional<AsciiString> scheme;
  List<CachedResponse> cache;
  Box<HttpIo> http;
  EFI_HTTP_BOOT_CALLBACK_PROTOCOL* progress = nullptr;
  InstalledProtocols own_progress;

  HttpBootSession() = default;
  HttpBootSession(HttpBootSession&&) = delete;
  ~HttpBootSession() { ResetHttpDownload(cache); }

  // What the DHCP callbacks of both versions share. The progress callback hears of a packet; EFI_ABORTED when it
  // objects, which ends the exchange.
  EFI_STATUS TellDhcpProgress(EFI_HTTP_BOOT_CALLBACK_DATA_TYPE type, bool received, uint32_t length, void* packet);
  // An offer's message (none where its length overruns its record) goes into the cache while it has room, and only
  // if it reads whole; EFI_NOT_READY, so that the client goes on collecting offers until its time is up.
  EFI_STATUS CollectDhcpOffer(std::optional<Bytes> message, Result<Offer> (*read)(Bytes));
  // The cache's choice among the offers collected; null for none.
  Offer* ChooseDhcpOffer();
};

class HttpBootPrivate {
 public:
  static constexpr uint64_t kSignature = "HBPD"_signature;

  explicit HttpBootPrivate(EFI_HANDLE controller) : controller_(controller) {}
  ~HttpBootPrivate();

  // The record of a controller, made by the first start of either version; null when there is none.
  static HttpBootPrivate* Of(EFI_HANDLE controller);
  Result<void> Register(DevicePathView parent);
  Result<void> Unregister();

  // A version's children: its DHCP child (and for IPv6 its IP child) and its load-file handle.
  Result<void> StartVersion(IpVersion version, EFI_HANDLE agent);
  Result<void> StopVersion(IpVersion version);
  bool HasVersion(IpVersion version) const { return Child(version) != nullptr; }
  bool HasAnyVersion() const { return HasVersion(IpVersion::k4) || HasVersion(IpVersion::k6); }
  const HttpBootNicChild* Child(IpVersion version) const {
    return version == IpVersion::k4 ? ipv4_.Get() : ipv6_.Get();
  }
  bool Owns(EFI_HANDLE child) const;

  EFI_HANDLE Handle() const { return controller_; }
  DevicePathView ParentPath() const { return parent_path_; }

  EFI_STATUS LoadFileOverHttp(HttpBootNicChild& child, DevicePathView file_path, size_t& size, void* buffer);
  Result<void> StopHttpBootSession();

  // The steps of a session, which the tests drive too.
  Result<void> RunHttpBootDhcp4();
  EFI_STATUS OnDhcp4Packet(EFI_DHCP4_EVENT event, EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** new_packet);
  Result<void> RunHttpBootDhcp6();
  EFI_STATUS OnDhcp6Packet(EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet, EFI_DHCP6_PACKET** new_packet);
  Result<void> WaitForIp6RouteToServer();
  const HttpBootSession& Session() const { return *session_; }

 private:
  HttpBootNicChild* Child(IpVersion version) { return version == IpVersion::k4 ? ipv4_.Get() : ipv6_.Get(); }
  HttpBootNicChild& ChildOf(IpVersion version) { return *Child(version); }

  Result<void> BeginSession(HttpBootNicChild& child, std::optional<AsciiString> path_uri);
  Result<void> UseProgress(HttpBootNicChild& child);
  Result<void> LearnBootFile(HttpBootNicChild& child);
  Result<void> TakeIpv4NameServers();
  Result<void> TakeIpv6Settings();
  Result<EFI_IPv6_ADDRESS> ResolveIpv6Host(AsciiText host);
  Result<void> SetIpv6StationAddress();
  bool Ipv6Supported() const;
  Result<void> RefreshLoadFileDevicePath(HttpBootNicChild& child);
  Result<void> Transfer(HttpBootNicChild& child, size_t& size, void* buffer);
  Result<void> RegisterRamDisk(HttpBootNicChild& child, size_t size, void* buffer);
  TransferContext Context();
  void EndSession();

  EFI_HANDLE controller_;
  DevicePath parent_path_;
  HttpBootDriverId driver_id_{.controller = this};
  HttpBootForm form_;
  InstalledProtocols id_installed_;

  Box<HttpBootNicChild> ipv4_, ipv6_;
  OpenedProtocol<Dhcp4ServiceBinding> held4_;
  ServiceChild<EFI_DHCP4_PROTOCOL> dhcp4_;
  EFI_IP4_CONFIG2_PROTOCOL* ip4_config_ = nullptr;
  OpenedProtocol<Dhcp6ServiceBinding> held6_;
  ServiceChild<EFI_DHCP6_PROTOCOL> dhcp6_;
  ServiceChild<EFI_IP6_PROTOCOL> ip6_;
  EFI_IP6_CONFIG_PROTOCOL* ip6_config_ = nullptr;

  HttpBootProgressInterface printer_;
  Box<HttpBootSession> session_;
};

}  // namespace lumvo::network::http_boot
