// A DHCPv6 service played by the test on one controller: it notes what the settings ask of its one child and
// hands back the identity association and replies that the test puts in.
#pragma once

#include <vector>

#include "tests/support/check.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

class FakeDhcp6 {
 public:
  explicit FakeDhcp6(EFI_HANDLE controller) : controller_(controller) {
    current = this;
    EXPECT_OK(BootServices().InstallMultipleProtocolInterfaces(&controller_, &EFI_DHCP6_PROTOCOL::kServiceBindingGuid,
                                                               &binding_, nullptr));
  }
  ~FakeDhcp6() {
    if (child != nullptr)
      Ignore(
          BootServices().UninstallMultipleProtocolInterfaces(child, &EFI_DHCP6_PROTOCOL::kGuid, &protocol_, nullptr));
    Ignore(BootServices().UninstallMultipleProtocolInterfaces(controller_, &EFI_DHCP6_PROTOCOL::kServiceBindingGuid,
                                                              &binding_, nullptr));
    current = nullptr;
  }

  // The reply that the test lets the client have: its options as the wire has them.
  void SetReply(const std::vector<uint8_t>& options) {
    reply_.assign(sizeof(EFI_DHCP6_PACKET) + options.size(), 0);
    auto& packet = *reinterpret_cast<EFI_DHCP6_PACKET*>(reply_.data());
    packet.Size = static_cast<uint32_t>(reply_.size());
    packet.Length = static_cast<uint32_t>(sizeof(EFI_DHCP6_HEADER) + options.size());
    std::ranges::copy(options, packet.Dhcp6.Option);
  }
  EFI_DHCP6_PACKET* Reply() { return reinterpret_cast<EFI_DHCP6_PACKET*>(reply_.data()); }

  // The association bound with these addresses; its event tells the settings.
  void Bind(const std::vector<EFI_DHCP6_IA_ADDRESS>& addresses) {
    leased = addresses;
    Ignore(BootServices().SignalEvent(configuration.IaInfoEvent));
  }

  static inline FakeDhcp6* current = nullptr;
  EFI_HANDLE child = nullptr;
  EFI_DHCP6_CONFIG_DATA configuration{};
  bool configured = false;
  int starts = 0;
  int information_requests = 0;
  EFI_DHCP6_INFO_CALLBACK reply_callback = nullptr;
  void* reply_context = nullptr;
  std::vector<EFI_DHCP6_IA_ADDRESS> leased;
  std::vector<EFI_IPv6_ADDRESS> declined;

 private:
  static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    FakeDhcp6& fake = *current;
    if (fake.child != nullptr) return EFI_OUT_OF_RESOURCES;
    TRY(BootServices().InstallMultipleProtocolInterfaces(&fake.child, &EFI_DHCP6_PROTOCOL::kGuid, &fake.protocol_,
                                                         nullptr));
    *handle = fake.child;
    return EFI_SUCCESS;
  }
  static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    FakeDhcp6& fake = *current;
    if (handle != fake.child) return EFI_INVALID_PARAMETER;
    TRY(BootServices().UninstallMultipleProtocolInterfaces(handle, &EFI_DHCP6_PROTOCOL::kGuid, &fake.protocol_,
                                                           nullptr));
    fake.child = nullptr;
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetModeData(EFI_DHCP6_PROTOCOL*, EFI_DHCP6_MODE_DATA* mode, EFI_DHCP6_CONFIG_DATA*) {
    FakeDhcp6& fake = *current;
    const size_t size = sizeof(EFI_DHCP6_IA) + fake.leased.size() * sizeof(EFI_DHCP6_IA_ADDRESS);
    void* memory = nullptr;
    TRY(BootServices().AllocatePool(EfiBootServicesData, size, &memory));
    auto& ia = *static_cast<EFI_DHCP6_IA*>(memory);
    ia = {.Descriptor = fake.configuration.IaDescriptor,
          .State = Dhcp6Bound,
          .ReplyPacket = fake.reply_.empty() ? nullptr : fake.Reply(),
          .IaAddressCount = static_cast<uint32_t>(fake.leased.size())};
    std::ranges::copy(fake.leased, ia.IaAddress);
    *mode = {.ClientId = nullptr, .Ia = &ia};
    return EFI_SUCCESS;
  }
  static EFI_STATUS Configure(EFI_DHCP6_PROTOCOL*, const EFI_DHCP6_CONFIG_DATA* configuration) {
    FakeDhcp6& fake = *current;
    fake.configured = configuration != nullptr;
    if (configuration != nullptr) fake.configuration = *configuration;
    return EFI_SUCCESS;
  }
  static EFI_STATUS Start(EFI_DHCP6_PROTOCOL*) {
    ++current->starts;
    return EFI_SUCCESS;
  }
  static EFI_STATUS InfoRequest(EFI_DHCP6_PROTOCOL*, BOOLEAN, EFI_DHCP6_PACKET_OPTION*, uint32_t,
                                EFI_DHCP6_PACKET_OPTION**, EFI_DHCP6_RETRANSMISSION*, EFI_EVENT,
                                EFI_DHCP6_INFO_CALLBACK callback, void* context) {
    FakeDhcp6& fake = *current;
    ++fake.information_requests;
    fake.reply_callback = callback;
    fake.reply_context = context;
    return EFI_SUCCESS;
  }
  static EFI_STATUS Decline(EFI_DHCP6_PROTOCOL*, uint32_t count, const EFI_IPv6_ADDRESS* addresses) {
    current->declined.insert(current->declined.end(), addresses, addresses + count);
    return EFI_SUCCESS;
  }
  static EFI_STATUS Stop(EFI_DHCP6_PROTOCOL*) { return EFI_SUCCESS; }
  static EFI_STATUS Unsupported() { return EFI_UNSUPPORTED; }
  // The options of the packet as it lies, each option's length as its header says, as a client's Parse would give.
  static EFI_STATUS Parse(EFI_DHCP6_PROTOCOL*, const EFI_DHCP6_PACKET* packet, uint32_t* count,
                          EFI_DHCP6_PACKET_OPTION** options) {
    const size_t length = packet->Length - sizeof(EFI_DHCP6_HEADER);
    uint8_t* start = const_cast<uint8_t*>(packet->Dhcp6.Option);
    std::vector<EFI_DHCP6_PACKET_OPTION*> found;
    for (size_t offset = 0; offset + 4 <= length;) {
      auto* option = reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(start + offset);
      found.push_back(option);
      offset += 4 + std::byteswap(option->OpLen);
    }
    const uint32_t given = *count;
    *count = static_cast<uint32_t>(found.size());
    if (options == nullptr || given < found.size()) return EFI_BUFFER_TOO_SMALL;
    std::ranges::copy(found, options);
    return EFI_SUCCESS;
  }

  struct Binding {
    EFI_SERVICE_BINDING_PROTOCOL protocol{.CreateChild = CreateChild, .DestroyChild = DestroyChild};
  };

  EFI_HANDLE controller_;
  Binding binding_;
  EFI_DHCP6_PROTOCOL protocol_{
      .GetModeData = GetModeData,
      .Configure = Configure,
      .Start = Start,
      .InfoRequest = InfoRequest,
      .RenewRebind = [](EFI_DHCP6_PROTOCOL*, BOOLEAN) { return Unsupported(); },
      .Decline = Decline,
      .Release = [](EFI_DHCP6_PROTOCOL*, uint32_t, const EFI_IPv6_ADDRESS*) { return Unsupported(); },
      .Stop = Stop,
      .Parse = Parse,
  };
  std::vector<uint8_t> reply_;
};

}  // namespace lumvo::tests
