// Finds a virtio device's registers through its PCI capabilities, and takes it through its start-up steps.
#include "firmware_core/devices/virtio/transport.h"

#include "base/memory/sizes.h"
#include "uefi/industry/pci.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

constexpr uint16_t kVendorId = 0x1AF4;
constexpr uint16_t kFirstTransitionalId = 0x1000, kFirstModernId = 0x1040;

constexpr uint8_t kAcknowledged = 0x01, kDriverFound = 0x02, kDriverReady = 0x04, kFeaturesAccepted = 0x08;
constexpr uint8_t kNegotiating = kAcknowledged | kDriverFound;

constexpr uint64_t kVersion1 = Bit(32), kAccessPlatform = Bit(33);
constexpr unsigned kFeatureWordBits = 32;

struct CapabilityHeader {
  uint8_t id;
  uint8_t next;
};

// In the capability of the notify region, the doorbells' spacing follows.
struct Capability {
  CapabilityHeader header;
  uint8_t size;
  uint8_t region_kind;
  uint8_t bar;
  uint8_t padding[3];
  uint32_t region_offset;
  uint32_t region_size;
};
static_assert(sizeof(Capability) == 16);

// As many as fit; a list that loops ends there.
constexpr int kMostCapabilities = 48;

// An access of the field's own width; a wider field takes several of 32 bits.
struct Accesses {
  explicit Accesses(size_t size)
      : count(DivideRoundingUp(size, sizeof(uint32_t))),
        width(static_cast<EFI_PCI_IO_PROTOCOL_WIDTH>(std::countr_zero(size / count))) {}

  size_t count;
  EFI_PCI_IO_PROTOCOL_WIDTH width;
};

template <PlainData T>
Result<T> ReadPci(EFI_PCI_IO_PROTOCOL& pci, uint32_t offset) {
  T value;
  const Accesses accesses(sizeof(value));
  TRY(pci.Pci.Read(&pci, accesses.width, offset, accesses.count, &value));
  return value;
}

}  // namespace

template <class T>
struct Transport::Register {
  uint32_t offset;
};

struct Transport::Common {
  static constexpr Register<uint32_t> kDeviceFeatureWord{0x00}, kDeviceFeatures{0x04};
  static constexpr Register<uint32_t> kDriverFeatureWord{0x08}, kDriverFeatures{0x0C};
  static constexpr Register<uint8_t> kStatus{0x14};
  static constexpr Register<uint16_t> kQueue{0x16}, kQueueSize{0x18}, kQueueEnabled{0x1C}, kQueueDoorbell{0x1E};
  static constexpr Register<QueueAddresses> kQueueAddresses{0x20};
};

template <class T>
Result<T> Transport::Get(Register<T> field) const {
  T value;
  TRY(Read(kCommonRegion, field.offset, MutableBytesOf(value)));
  return value;
}

template <class T>
Result<void> Transport::Set(Register<T> field, std::type_identity_t<T> value) const {
  return Write(kCommonRegion, field.offset, BytesOf(value));
}

bool Transport::Matches(EFI_PCI_IO_PROTOCOL& pci, DeviceType type) {
  const auto read = [&](uint32_t offset) { return ReadPci<uint16_t>(pci, offset).value_or(0); };
  if (read(PCI_VENDOR_ID_OFFSET) != kVendorId) return false;
  const uint16_t id = read(PCI_DEVICE_ID_OFFSET);
  if (id >= kFirstModernId) return id - kFirstModernId == std::to_underlying(type);
  return id >= kFirstTransitionalId && read(PCI_SUBSYSTEM_ID_OFFSET) == std::to_underlying(type);
}

Result<Transport> Transport::Find(EFI_PCI_IO_PROTOCOL& pci) {
  Transport transport(pci);
  uint8_t position = TRY(ReadPci<uint8_t>(pci, PCI_CAPABILITY_POINTER_OFFSET));
  for (int count = 0; position != 0 && count < kMostCapabilities; ++count) {
    const auto header = TRY(ReadPci<CapabilityHeader>(pci, position));
    if (header.id == PCI_CAPABILITY_ID_VENDOR) TRY(transport.NoteCapability(position));
    position = header.next;
  }
  if (transport.regions_[kCommonRegion].size == 0) return EFI_UNSUPPORTED;
  return transport;
}

Result<uint64_t> Transport::Negotiate(uint64_t wanted) const {
  TRY(Reset());
  TRY(Set(Common::kStatus, kAcknowledged));
  TRY(Set(Common::kStatus, kNegotiating));
  // Every address that we give a device has been through Map, which is all that "platform access" asks.
  wanted |= kVersion1 | kAccessPlatform;
  uint64_t agreed = 0;
  for (const uint32_t word : {0, 1}) {
    TRY(Set(Common::kDeviceFeatureWord, word));
    const auto features = static_cast<uint32_t>(TRY(Get(Common::kDeviceFeatures)) & wanted >> word * kFeatureWordBits);
    TRY(Set(Common::kDriverFeatureWord, word));
    TRY(Set(Common::kDriverFeatures, features));
    agreed |= uint64_t{features} << word * kFeatureWordBits;
  }
  TRY(Set(Common::kStatus, kNegotiating | kFeaturesAccepted));
  if ((agreed & kVersion1) == 0 || (TRY(Get(Common::kStatus)) & kFeaturesAccepted) == 0) return EFI_UNSUPPORTED;
  return agreed;
}

Result<uint16_t> Transport::QueueSize(uint16_t queue) const {
  TRY(Set(Common::kQueue, queue));
  return Get(Common::kQueueSize);
}

Result<uint32_t> Transport::EnableQueue(uint16_t queue, uint16_t size, const QueueAddresses& addresses) const {
  if (size == 0 || TRY(QueueSize(queue)) < size) return EFI_UNSUPPORTED;
  TRY(Set(Common::kQueueSize, size));
  TRY(Set(Common::kQueueAddresses, addresses));
  TRY(Set(Common::kQueueEnabled, 1));
  return TRY(Get(Common::kQueueDoorbell)) * doorbell_spacing_;
}

Result<void> Transport::Start() const { return Set(Common::kStatus, kNegotiating | kFeaturesAccepted | kDriverReady); }

Result<void> Transport::Notify(uint16_t queue, uint32_t doorbell) const {
  return Write(kNotifyRegion, doorbell, BytesOf(queue));
}

Result<void> Transport::Reset() const {
  constexpr int kMostPolls = 1'000'000;
  if (TRY(Get(Common::kStatus)) == 0) return {};
  TRY(Set(Common::kStatus, 0));
  for (int polls = 0; polls < kMostPolls; ++polls) {
    if (TRY(Get(Common::kStatus)) == 0) return {};
  }
  return EFI_DEVICE_ERROR;
}

// A device may offer a region more than once, in the order of its preference.
Result<void> Transport::NoteCapability(uint8_t position) {
  const auto capability = TRY(ReadPci<Capability>(*pci_, position));
  if (capability.region_kind >= kRegionKinds || regions_[capability.region_kind].size != 0) return {};
  regions_[capability.region_kind] = {capability.bar, capability.region_offset, capability.region_size};
  if (capability.region_kind == kNotifyRegion) {
    doorbell_spacing_ = TRY(ReadPci<uint32_t>(*pci_, position + sizeof(capability)));
  }
  return {};
}

Result<void> Transport::Read(RegionKind kind, uint32_t offset, MutableBytes field) const {
  const Region& region = regions_[kind];
  if (offset + field.size() > region.size) return EFI_DEVICE_ERROR;
  const Accesses accesses(field.size());
  return pci_->Mem.Read(pci_, accesses.width, region.bar, uint64_t{region.offset} + offset, accesses.count,
                        field.data());
}

Result<void> Transport::Write(RegionKind kind, uint32_t offset, Bytes field) const {
  const Region& region = regions_[kind];
  if (offset + field.size() > region.size) return EFI_DEVICE_ERROR;
  const Accesses accesses(field.size());
  return pci_->Mem.Write(pci_, accesses.width, region.bar, uint64_t{region.offset} + offset, accesses.count,
                         field.data());
}

}  // namespace lumvo::firmware_core::devices::virtio
