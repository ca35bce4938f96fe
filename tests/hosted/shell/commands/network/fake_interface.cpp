// The IPv4 interface's settings and its echo replies.
#include "tests/hosted/shell/commands/network/fake_interface.h"

#include <algorithm>

namespace lumvo::tests {

// Answers the IPv4 settings protocol from settings held in memory. Reads copy out of them, and
// writes that are not turned away are logged in sets before they are applied. A manual address
// takes a longer way: it waits in pending_address_ until TakeManualAddress moves it into the
// settings and signals the registered events, within SetData or from a timer. Echo replies get
// their first byte and their source address here.
EFI_IP4_CONFIG2_PROTOCOL FakeInterface::SettingsTable() {
  return {.SetData = SetData,
          .GetData = GetData,
          .RegisterDataNotify =
              [](EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT event) {
                // The data type is not looked at, so an event registered for another type is
                // signalled by a manual address too.
                OwnerOf(self).address_events_.push_back(event);
                return EFI_SUCCESS;
              },
          .UnregisterDataNotify =
              [](EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE, EFI_EVENT event) {
                std::erase(OwnerOf(self).address_events_, event);
                return EFI_SUCCESS;
              }};
}

EFI_STATUS FakeInterface::GetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size,
                                  void* data) {
  const InterfaceSettings& settings = OwnerOf(self).settings;
  if (!settings.started) return EFI_NOT_STARTED;
  switch (type) {
    case Ip4Config2DataTypeInterfaceInfo: {
      EFI_IP4_CONFIG2_INTERFACE_INFO info{.HwAddressSize = 6,
                                          .HwAddress = kMac,
                                          .StationAddress = settings.station,
                                          .SubnetMask = settings.mask,
                                          .RouteTableSize = static_cast<uint32_t>(settings.routes.size())};
      std::ranges::copy(settings.name, info.Name);
      const size_t routes_size = settings.routes.size() * sizeof(EFI_IP4_ROUTE_TABLE);
      // The exchange stores the size needed and compares the old one, so a first call with a size
      // of 0 learns the size before data is touched.
      if (std::exchange(*size, sizeof(info) + routes_size) < sizeof(info) + routes_size) return EFI_BUFFER_TOO_SMALL;
      auto* bytes = static_cast<uint8_t*>(data);
      // The table lies in the caller's buffer right behind the information, so the pointer must be
      // set before info is copied there.
      info.RouteTable = reinterpret_cast<EFI_IP4_ROUTE_TABLE*>(bytes + sizeof(info));
      std::memcpy(bytes, &info, sizeof(info));
      std::memcpy(bytes + sizeof(info), settings.routes.data(), routes_size);
      return EFI_SUCCESS;
    }
    case Ip4Config2DataTypePolicy: return CopyItem(BytesOf(settings.policy), size, data);
    case Ip4Config2DataTypeDnsServer:
      if (settings.dns_servers.empty()) return EFI_NOT_FOUND;
      return CopyItem(Bytes(reinterpret_cast<const uint8_t*>(settings.dns_servers.data()),
                            settings.dns_servers.size() * sizeof(EFI_IPv4_ADDRESS)),
                      size, data);
    default: return EFI_NOT_FOUND;
  }
}

EFI_STATUS FakeInterface::SetData(EFI_IP4_CONFIG2_PROTOCOL* self, EFI_IP4_CONFIG2_DATA_TYPE type, size_t size,
                                  const void* data) {
  FakeInterface& fake = OwnerOf(self);
  if (fake.refuse_sets) return EFI_DEVICE_ERROR;
  if (size != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
  // Logged before the type is looked at, so even a type answered with EFI_UNSUPPORTED shows up in
  // sets.
  fake.sets.emplace_back(type, size == 0 ? std::vector<uint8_t>() : Copy(data, size));
  InterfaceSettings& settings = fake.settings;
  switch (type) {
    case Ip4Config2DataTypePolicy:
      settings.policy = *static_cast<const EFI_IP4_CONFIG2_POLICY*>(data);
      // Any policy set, even the present one, drops the name servers, so a caller has to set the
      // policy first.
      settings.dns_servers.clear();
      return EFI_SUCCESS;
    case Ip4Config2DataTypeManualAddress:
      fake.pending_address_ = *static_cast<const EFI_IP4_CONFIG2_MANUAL_ADDRESS*>(data);
      // An empty delay does not equal 0, so it passes both conditions and ends in EFI_NOT_READY
      // with no timer.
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
      // Replaces the whole list: 8 bytes make two servers, and a size of 0 empties it.
      settings.dns_servers.assign(static_cast<const EFI_IPv4_ADDRESS*>(data),
                                  static_cast<const EFI_IPv4_ADDRESS*>(data) + size / sizeof(EFI_IPv4_ADDRESS));
      return EFI_SUCCESS;
    default: return EFI_UNSUPPORTED;
  }
}

void FakeInterface::TakeManualAddress() {
  // The settings change before the signals, so that whoever wakes reads the new address.
  settings.station = pending_address_.Address;
  settings.mask = pending_address_.SubnetMask;
  for (const EFI_EVENT event : address_events_) EXPECT_OK(BootServices().SignalEvent(event));
}

// Transmit calls this once the delivery holds a copy of the request, so the bytes after the first
// come back unchanged.
void FakeInterface::FillReply(Delivery& delivery, Answer answer, const EFI_IP4_TRANSMIT_DATA& transmit) {
  delivery.data[0] = 0;  // An echo reply.
  delivery.header.SourceAddress =
      answer == Answer::kFromElsewhere ? EFI_IPv4_ADDRESS{{198, 51, 100, 7}} : transmit.DestinationAddress;
}

}  // namespace lumvo::tests
