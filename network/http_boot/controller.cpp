// The load-file flow of HTTP boot, and the children that carry it.
#include "network/http_boot/controller.h"

#include "base/containers/scope_exit.h"
#include "base/net/controller.h"
#include "base/net/media.h"
#include "network/http_boot/console.h"
#include "uefi/protocol/adapter_information.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/other_guids.h"
#include "uefi/protocol/ram_disk.h"

namespace lumvo::network::http_boot {
namespace {

constexpr uint64_t kLinkBudget = 200'000'000;  // 20 seconds.
constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kTcp = 6;
constexpr uint8_t kIpv6PrefixLength = 64;
constexpr EFI_GUID EFI_VIRTUAL_CD_GUID = "3D5ABD30-4175-87CE-6D64-D2ADE523C4BB"_guid;
constexpr EFI_GUID EFI_VIRTUAL_DISK_GUID = "77AB535A-45FC-624B-5560-F7B281D1F96E"_guid;

// The URI of a path's URI node; none when there is none, or it holds only its terminator.
Result<std::optional<AsciiString>> UriOfPath(DevicePathView path) {
  for (const DevicePathNode node : path) {
    if (!node.Is(MESSAGING_DEVICE_PATH, MSG_URI_DP)) continue;
    const AsciiText text = AsAscii(node.Tail());
    const AsciiText uri = text.substr(0, text.find('\0'));
    if (uri.empty()) return std::nullopt;
    return TRY(AsciiString::From(uri));
  }
  return std::nullopt;
}

Result<DevicePath> EmptyBootPath(DevicePathView parent, IpVersion version) {
  DevicePathBuilder builder;
  builder.Append(parent);
  if (version == IpVersion::k4)
    builder.AppendNode(IPv4_DEVICE_PATH{});
  else
    builder.AppendNode(IPv6_DEVICE_PATH{.PrefixLength = kIpv6PrefixLength});
  builder.AppendNode(URI_DEVICE_PATH{});
  return builder.Finish();
}

EFI_IPv4_ADDRESS FirstFour(const EFI_IPv6_ADDRESS& address) {
  EFI_IPv4_ADDRESS first{};
  std::copy_n(address.Addr, sizeof(first.Addr), first.Addr);
  return first;
}

void SayFailure(EFI_STATUS status) {
  switch (status) {
    case EFI_ACCESS_DENIED: Say(kNoConnectionToServer); break;
    case EFI_DEVICE_ERROR: Say(kDeviceError); break;
    case EFI_OUT_OF_RESOURCES: Say(kNoBuffers); break;
    case EFI_TIMEOUT: Say(kServerTimeout); break;
    case EFI_ABORTED: Say(kCancelled); break;
    default: Say(kUnexpectedError); break;
  }
}

constexpr EFI_LOAD_FILE_PROTOCOL kLoadFile{.LoadFile = Method<&HttpBootNicChild::LoadFile>};

}  // namespace

HttpBootNicChild::HttpBootNicChild(HttpBootPrivate& controller, IpVersion version, EFI_HANDLE agent)
    : Implements(kLoadFile), controller_(controller), version_(version), agent_(agent) {}

Result<void> HttpBootNicChild::Install() {
  path_ = TRY(EmptyBootPath(controller_.ParentPath(), version_));
  installed_ = TRY(InstalledProtocols::Install(
      nullptr, {Interface(), ProtocolInterface(EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw())}));
  by_child_ = TRY(OpenedProtocol<HttpBootDriverId>::ByChild(controller_.Handle(), agent_, installed_.Handle()));
  return {};
}

Result<void> HttpBootNicChild::Uninstall() {
  by_child_.Close();
  return installed_.Uninstall();
}

Result<void> HttpBootNicChild::ReplacePath(DevicePath path) {
  TRY(installed_.Replace(ProtocolInterface(EFI_DEVICE_PATH_PROTOCOL::kGuid, path.Raw())));
  path_ = std::move(path);
  return {};
}

EFI_STATUS HttpBootNicChild::LoadFile(const EFI_DEVICE_PATH_PROTOCOL& file_path, BOOLEAN boot_policy, size_t& size,
                                      void* buffer) {
  if (!boot_policy) return EFI_UNSUPPORTED;
  const auto path = DevicePathView::From(&file_path);
  if (!path) return EFI_INVALID_PARAMETER;
  return controller_.LoadFileOverHttp(*this, *path, size, buffer);
}

HttpBootPrivate::~HttpBootPrivate() { Ignore(StopHttpBootSession()); }

HttpBootPrivate* HttpBootPrivate::Of(EFI_HANDLE controller) {
  const auto id = ProtocolOn<HttpBootDriverId>(controller);
  return id ? (*id)->controller : nullptr;
}

Result<void> HttpBootPrivate::Register(DevicePathView parent) {
  parent_path_ = TRY(CloneDevicePath(parent));
  TRY(form_.CreateHttpBootSetupForm(controller_, parent_path_));
  id_installed_ = TRY(InstalledProtocols::Install(controller_, {ProtocolInterface(HttpBootInstanceGuid, &driver_id_)}));
  return {};
}

Result<void> HttpBootPrivate::Unregister() {
  TRY(id_installed_.Uninstall());
  TRY(form_.RemoveHttpBootSetupForm());
  return {};
}

EFI_STATUS HttpBootSession::TellDhcpProgress(EFI_HTTP_BOOT_CALLBACK_DATA_TYPE type, bool received, uint32_t length,
                                             void* packet) {
  if (progress == nullptr) return EFI_SUCCESS;
  return EFI_ERROR(progress->Callback(progress, type, received, length, packet)) ? EFI_ABORTED : EFI_SUCCESS;
}

EFI_STATUS HttpBootSession::CollectDhcpOffer(std::optional<Bytes> message, Result<Offer> (*read)(Bytes)) {
  if (message && offers.size() < OfferCache::kSlotCount) {
    if (auto offer = read(*message)) Ignore(offers.Take(std::move(*offer)));
  }
  return EFI_NOT_READY;
}

Offer* HttpBootSession::ChooseDhcpOffer() {
  offers.ChooseDhcpOffer(path_uri.has_value());
  return offers.Selected();
}

bool HttpBootPrivate::Owns(EFI_HANDLE child) const {
  return child != nullptr && ((ipv4_ && ipv4_->Handle() == child) || (ipv6_ && ipv6_->Handle() == child));
}

Result<void> HttpBootPrivate::StartVersion(IpVersion version, EFI_HANDLE agent) {
  if (version == IpVersion::k6 && !Ipv6Supported()) return EFI_UNSUPPORTED;
  if (HasVersion(version)) return {};
  Box<HttpBootNicChild> child = TRY(MakeBox<HttpBootNicChild>(*this, version, agent));
  if (version == IpVersion::k4) {
    auto held = TRY(OpenedProtocol<Dhcp4ServiceBinding>::ByDriver(controller_, agent));
    auto dhcp = TRY(ServiceChild<EFI_DHCP4_PROTOCOL>::Create(controller_, agent));
    auto* config = TRY(ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(controller_));
    TRY(child->Install());
    held4_ = std::move(held);
    dhcp4_ = std::move(dhcp);
    ip4_config_ = config;
    ipv4_ = std::move(child);
    return {};
  }
  auto held = TRY(OpenedProtocol<Dhcp6ServiceBinding>::ByDriver(controller_, agent));
  auto dhcp = TRY(ServiceChild<EFI_DHCP6_PROTOCOL>::Create(controller_, agent));
  auto ip = TRY(ServiceChild<EFI_IP6_PROTOCOL>::Create(controller_, agent));
  auto* config = TRY(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(controller_));
  TRY(child->Install());
  held6_ = std::move(held);
  dhcp6_ = std::move(dhcp);
  ip6_ = std::move(ip);
  ip6_config_ = config;
  ipv6_ = std::move(child);
  return {};
}

Result<void> HttpBootPrivate::StopVersion(IpVersion version) {
  if (session_ && session_->version == version) TRY(StopHttpBootSession());
  Box<HttpBootNicChild>& child = version == IpVersion::k4 ? ipv4_ : ipv6_;
  if (child) {
    TRY(child->Uninstall());
    child.Reset();
  }
  if (version == IpVersion::k4) {
    dhcp4_.Destroy();
    held4_.Close();
    ip4_config_ = nullptr;
  } else {
    dhcp6_.Destroy();
    ip6_.Destroy();
    held6_.Close();
    ip6_config_ = nullptr;
  }
  return {};
}

// With a network interface identifier, its flag would say; without one, the adapter's information, where it tells.
bool HttpBootPrivate::Ipv6Supported() const {
  const auto network = FindSimpleNetworkHandle(controller_);
  if (!network) return true;
  const auto adapter = ProtocolOn<EFI_ADAPTER_INFORMATION_PROTOCOL>(network->handle);
  if (!adapter) return true;
  EFI_GUID* types = nullptr;
  size_t count = 0;
  if (EFI_ERROR((*adapter)->GetSupportedTypes(*adapter, &types, &count))) return true;
  const ScopeExit free_types([&] { PoolRelease(types); });
  const std::span<const EFI_GUID> listed(types, types != nullptr ? count : 0);
  if (std::ranges::find(listed, EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT::kGuid) == listed.end()) return true;
  void* block = nullptr;
  size_t size = 0;
  if (EFI_ERROR((*adapter)->GetInformation(*adapter, &EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT::kGuid, &block, &size)))
    return true;
  const ScopeExit free_block([&] { PoolRelease(block); });
  if (block == nullptr || size < sizeof(EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT)) return true;
  return static_cast<const EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT*>(block)->Ipv6Support != 0;
}

Result<void> HttpBootPrivate::StopHttpBootSession() {
  if (!session_ || !session_->started) return EFI_NOT_STARTED;
  EndSession();
  return {};
}

// Every piece of a session goes here, in one place: the DHCP child lets go of its configuration, and the record,
// which owns everything else, goes whole.
void HttpBootPrivate::EndSession() {
  if (!session_) return;
  if (dhcp4_ && session_->version == IpVersion::k4) {
    Ignore(dhcp4_->Stop(dhcp4_.Get()));
    Ignore(dhcp4_->Configure(dhcp4_.Get(), nullptr));
  }
  if (dhcp6_ && session_->version == IpVersion::k6) {
    Ignore(dhcp6_->Stop(dhcp6_.Get()));
    Ignore(dhcp6_->Configure(dhcp6_.Get(), nullptr));
  }
  // The route wait configured it; the next session configures it anew.
  if (ip6_ && session_->version == IpVersion::k6) Ignore(ip6_->Configure(ip6_.Get(), nullptr));
  Ignore(session_->own_progress.Uninstall());
  session_.Reset();
}

Result<void> HttpBootPrivate::BeginSession(HttpBootNicChild& child, std::optional<AsciiString> path_uri) {
  Box<HttpBootSession> session = TRY(MakeBox<HttpBootSession>());
  session->version = child.Version();
  if (path_uri) {
    session->path_uri_parse = TRY(ParseUrlText(path_uri->View()));
    session->path_uri = std::move(path_uri);
  }
  if (child.Version() == IpVersion::k6) {
    // The IPv6 settings start automatic, so that router advertisements give the routes the session looks for; the
    // station's own address is set by hand later, from DHCPv6.
    EFI_IP6_CONFIG_POLICY policy = Ip6ConfigPolicyManual;
    size_t size = sizeof(policy);
    TRY(ip6_config_->GetData(ip6_config_, Ip6ConfigDataTypePolicy, &size, &policy));
    if (policy == Ip6ConfigPolicyManual) {
      policy = Ip6ConfigPolicyAutomatic;
      TRY(ip6_config_->SetData(ip6_config_, Ip6ConfigDataTypePolicy, sizeof(policy), &policy));
    }
  }
  session->started = true;
  session_ = std::move(session);
  Say(kStartOverIp, child.Version() == IpVersion::k4 ? uint32_t{4} : uint32_t{6});
  return {};
}

// A warning is an answer here: EFI_WARN_FILE_SYSTEM says that a disk came.
EFI_STATUS HttpBootPrivate::LoadFileOverHttp(HttpBootNicChild& child, DevicePathView file_path, size_t& size,
                                             void* buffer) {
  const MediaState link = WaitForMediaState(controller_, kLinkBudget).value_or(kMediaPresent);
  if (!link.IsPresent()) {
    Say(kNoConnection);
    return EFI_NO_MEDIA;
  }
  auto path_uri = UriOfPath(file_path);
  if (!path_uri) return path_uri.error();

  const bool running = session_ && session_->started;
  const bool same =
      running && session_->version == child.Version() && (!*path_uri || (*path_uri)->View() == session_->uri.View());
  if (running && !same) EndSession();
  if (!same) {
    if (const auto begun = BeginSession(child, std::move(*path_uri)); !begun) return begun.error();
  }

  session_->image_type = ImageType::kUnknown;
  const auto outcome = [&]() -> Result<void> {
    if (size != 0 && buffer == nullptr) return EFI_INVALID_PARAMETER;
    TRY(UseProgress(child));
    const ScopeExit forget_progress([&] {
      if (session_->own_progress) {
        Ignore(session_->own_progress.Uninstall());
        session_->progress = nullptr;
      }
    });
    if (session_->uri.empty()) {
      if (const auto learnt = LearnBootFile(child); !learnt) {
        Say(kNoFileSize);
        session_->reported = true;
        return learnt;
      }
    }
    return Transfer(child, size, buffer);
  }();

  if (outcome.Status() == EFI_BUFFER_TOO_SMALL) {
    if (buffer != nullptr) Say(kBufferTooSmall);
    const ImageType type = session_->image_type;
    return type == ImageType::kVirtualCd || type == ImageType::kVirtualDisk ? EFI_WARN_FILE_SYSTEM
                                                                            : EFI_BUFFER_TOO_SMALL;
  }
  if (!outcome) {
    const EFI_STATUS status = outcome.error();
    if (status != EFI_INVALID_PARAMETER && status != EFI_NOT_STARTED && !session_->reported) SayFailure(status);
    EndSession();
    return status;
  }
  const ImageType type = session_->image_type;
  EFI_STATUS result = EFI_SUCCESS;
  if (type == ImageType::kVirtualCd || type == ImageType::kVirtualDisk)
    result = RegisterRamDisk(child, size, buffer) ? EFI_WARN_FILE_SYSTEM : EFI_DEVICE_ERROR;
  EndSession();
  return result;
}

Result<void> HttpBootPrivate::UseProgress(HttpBootNicChild& child) {
  if (const auto given = ProtocolOn<EFI_HTTP_BOOT_CALLBACK_PROTOCOL>(child.Handle())) {
    session_->progress = *given;
    return {};
  }
  session_->own_progress = TRY(InstalledProtocols::Install(child.Handle(), {printer_.Interface()}));
  session_->progress = printer_.Interface();
  return {};
}

// DHCP, the URI, its name servers and port, and the path that names the file.
Result<void> HttpBootPrivate::LearnBootFile(HttpBootNicChild& child) {
  HttpBootSession& session = *session_;
  const bool ipv6 = session.version == IpVersion::k6;
  TRY(ipv6 ? RunHttpBootDhcp6() : RunHttpBootDhcp4());
  const Offer* uri_offer = session.offers.UriOffer();
  if (session.path_uri) {
    session.uri = TRY(session.path_uri->Clone());
    session.uri_parse = session.path_uri_parse;
  } else {
    if (uri_offer == nullptr || uri_offer->uri.empty()) return EFI_NOT_FOUND;
    session.uri = TRY(uri_offer->uri.Clone());
    session.uri_parse = uri_offer->uri_parse;
  }
  if (const auto scheme = VerifyUriScheme(std::span(session.uri.begin(), session.uri.size())); !scheme) {
    if (scheme.error() == EFI_INVALID_PARAMETER) Say(kInvalidUri);
    return scheme;
  }
  TRY(ipv6 ? TakeIpv6Settings() : TakeIpv4NameServers());
  const auto port = UrlPortNumber(session.uri.View(), session.uri_parse);
  session.port = port && *port != 0 ? *port : kHttpPort;
  return RefreshLoadFileDevicePath(child);
}

Result<void> HttpBootPrivate::TakeIpv4NameServers() {
  HttpBootSession& session = *session_;
  const Offer* selected = session.offers.Selected();
  if (selected == nullptr) return {};
  const OfferType type = selected->type;
  if (type != kOfferIpUriDns && type != kOfferNameUriDns && type != kOfferDnsOnly) return {};
  const Bytes servers = selected->name_servers;
  const size_t count = servers.size() / sizeof(EFI_IPv4_ADDRESS);
  session.name_servers = TRY(Buffer::OfSize(count * sizeof(EFI_IPv6_ADDRESS)));
  for (size_t index = 0; index < count; ++index) {
    MemoryMove(MutableBytes(session.name_servers).subspan(index * sizeof(EFI_IPv6_ADDRESS), sizeof(EFI_IPv4_ADDRESS)),
               servers.subspan(index * sizeof(EFI_IPv4_ADDRESS), sizeof(EFI_IPv4_ADDRESS)));
  }
  TRY(ip4_config_->SetData(ip4_config_, Ip4Config2DataTypeDnsServer, servers.size(), servers.data()));
  return {};
}

Result<void> HttpBootPrivate::RefreshLoadFileDevicePath(HttpBootNicChild& child) {
  const HttpBootSession& session = *session_;
  DevicePathBuilder builder;
  builder.Append(parent_path_);
  if (session.version == IpVersion::k4) {
    builder.AppendNode(IPv4_DEVICE_PATH{.LocalIpAddress = FirstFour(session.station),
                                        .RemotePort = session.port,
                                        .Protocol = kTcp,
                                        .StaticIpAddress = false,
                                        .GatewayIpAddress = FirstFour(session.gateway),
                                        .SubnetMask = session.subnet_mask});
  } else {
    builder.AppendNode(IPv6_DEVICE_PATH{.LocalIpAddress = session.station,
                                        .RemoteIpAddress = session.server,
                                        .RemotePort = session.port,
                                        .Protocol = kTcp,
                                        .PrefixLength = kIpv6PrefixLength,
                                        .GatewayIpAddress = session.gateway});
  }
  if (!session.name_servers.empty())
    builder.AppendNode(DNS_DEVICE_PATH{.IsIPv6 = session.version == IpVersion::k6}, session.name_servers);
  builder.AppendNode(URI_DEVICE_PATH{}, BytesAt(session.uri.CString(), session.uri.size() + 1));
  return child.ReplacePath(TRY(builder.Finish()));
}

TransferContext HttpBootPrivate::Context() {
  HttpBootSession& session = *session_;
  return {.io = *session.http,
          .uri = session.uri.View(),
          .uri_parse = session.uri_parse,
          .progress = session.progress,
          .credentials = session.credentials,
          .scheme = session.scheme,
          .cache = session.cache};
}

Result<void> HttpBootPrivate::Transfer(HttpBootNicChild& child, size_t& size, void* buffer) {
  HttpBootSession& session = *session_;
  // The TLS driver offers its service binding on its own image, for every controller.
  if (session.uri.View().starts_with(kHttpsPrefix) &&
      HandlesWith(EFI_TLS_SERVICE_BINDING_PROTOCOL_GUID).value_or(Vector<EFI_HANDLE>{}).empty()) {
    Say(kNoTls);
    session.reported = true;
    return EFI_UNSUPPORTED;
  }
  if (!session.http)
    session.http =
        TRY(HttpIo::Create(controller_, child.Agent(), session.version, session.station, session.subnet_mask));
  TransferContext context = Context();
  if (session.file_size == 0) {
    size_t file_size = 0;
    ImageType type = ImageType::kUnknown;
    Result<void> asked = FetchBootFileOverHttp(context, true, file_size, nullptr, type);
    if (session.credentials && asked.Status() == EFI_ACCESS_DENIED)
      asked = FetchBootFileOverHttp(context, true, file_size, nullptr, type);
    if (!asked && asked.error() != EFI_BUFFER_TOO_SMALL) {
      file_size = 0;
      asked = FetchBootFileOverHttp(context, false, file_size, nullptr, type);
      if (!asked && asked.error() != EFI_BUFFER_TOO_SMALL) {
        Say(kNoFileSize);
        return asked;
      }
    }
    session.file_size = file_size;
    session.file_type = type;
  }
  if (size < session.file_size) {
    size = static_cast<size_t>(session.file_size);
    session.image_type = session.file_type;
    return EFI_BUFFER_TOO_SMALL;
  }
  ImageType type = ImageType::kUnknown;
  TRY(FetchBootFileOverHttp(context, false, size, buffer, type));
  session.image_type = type;
  return {};
}

Result<void> HttpBootPrivate::RegisterRamDisk(HttpBootNicChild& child, size_t size, void* buffer) {
  auto* ram_disk = FindProtocolInterface<EFI_RAM_DISK_PROTOCOL>();
  EFI_DEVICE_PATH_PROTOCOL* disk = nullptr;
  const EFI_GUID& type = session_->image_type == ImageType::kVirtualCd ? EFI_VIRTUAL_CD_GUID : EFI_VIRTUAL_DISK_GUID;
  if (ram_disk == nullptr || EFI_ERROR(ram_disk->Register(AddressOf(buffer), size, &type, child.Path().Raw(), &disk))) {
    Say(kNoRamDisk);
    return ram_disk == nullptr ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
  }
  PoolRelease(disk);
  return {};
}

}  // namespace lumvo::network::http_boot
