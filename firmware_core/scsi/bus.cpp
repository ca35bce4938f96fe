// The SCSI bus: each logical unit behind an extended SCSI pass-through that INQUIRY finds connected becomes a child
// with SCSI I/O, on the channel's path and the node that the pass-through builds for it.
#include "base/containers/scope_exit.h"
#include "base/device_path/handles.h"
#include "base/driver_model/controller_driver.h"
#include "firmware_core/scsi/commands.h"
#include "firmware_core/scsi/drivers.h"
#include "uefi/protocol/ext_scsi_pass_thru.h"
#include "uefi/protocol/scsi_io.h"

namespace lumvo::firmware_core::scsi {
namespace {

using Target = std::array<uint8_t, TARGET_MAX_BYTES>;
using Channel = Controller<EFI_EXT_SCSI_PASS_THRU_PROTOCOL>;

// Two seconds: 2 * 10,000,000 units of 100 ns.
constexpr uint64_t kInquiryTimeout = 2 * 10'000'000;  // 100 ns units.
// Far more units than any channel has; a pass-through whose walk never ends stops here.
constexpr size_t kMostUnits = 4096;

// One child of the bus. It keeps the unit's address and type from the time it was found, and
// passes each request on to the parent channel. The channel is held by reference, so it must
// outlive the child.
class ScsiDevice : public Implements<ScsiDevice, EFI_SCSI_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SCSI"_signature;

  ScsiDevice(EFI_EXT_SCSI_PASS_THRU_PROTOCOL& channel, const Target& target, uint64_t lun, uint8_t type,
             DevicePath path)
      : Implements({.GetDeviceType = Method<&ScsiDevice::GetDeviceType>,
                    .GetDeviceLocation = Method<&ScsiDevice::GetDeviceLocation>,
                    .ResetBus = Method<&ScsiDevice::ResetBus>,
                    .ResetDevice = Method<&ScsiDevice::ResetDevice>,
                    .ExecuteScsiCommand = Method<&ScsiDevice::ExecuteScsiCommand>,
                    .IoAlign = channel.Mode->IoAlign}),
        channel_(channel),
        target_(target),
        lun_(lun),
        type_(type),
        path_(std::move(path)) {}

  EFI_HANDLE Handle() const { return handle_.Get(); }
  const CHAR16* Name() const { return u"SCSI Device"; }
  // Lets the bus recognise a unit that already has a child. All bytes of the target count, not
  // only those that the channel uses.
  bool Is(const Target& target, uint64_t lun) const { return target == target_ && lun == lun_; }

  // The path goes in by raw pointer, so path_ must stay as it is while the handle is installed.
  Result<void> Install(const Channel& parent) { return handle_.Install(parent, {path_.Raw(), Interface()}); }
  Result<void> Uninstall(const Channel& parent) { return handle_.Uninstall(parent); }

 private:
  Result<void> GetDeviceType(uint8_t& type) {
    type = type_;
    return {};
  }

  // The caller provides the array and the pointer itself is left alone. All TARGET_MAX_BYTES bytes
  // are written, however few of them the channel uses.
  Result<void> GetDeviceLocation(uint8_t*& target, uint64_t& lun) {
    if (target == nullptr) return EFI_INVALID_PARAMETER;
    std::copy(target_.begin(), target_.end(), target);
    lun = lun_;
    return {};
  }

  // This reaches the whole channel, so the other units on it are reset too; ResetDevice keeps to
  // this one.
  Result<void> ResetBus() { return channel_.ResetChannel(&channel_); }
  Result<void> ResetDevice() { return channel_.ResetTargetLun(&channel_, target_.data(), lun_); }

  // Requests run to their end before the call returns, so the event is not used. Lengths that the channel corrected
  // come back with EFI_BAD_BUFFER_SIZE.
  EFI_STATUS ExecuteScsiCommand(EFI_SCSI_IO_SCSI_REQUEST_PACKET& packet, EFI_EVENT /*event*/) {
    const uint32_t align = channel_.Mode->IoAlign;
    // An IoAlign of 0 or 1 asks for nothing, and testing it first also avoids a division by zero.
    // With 4, a buffer at 0x1002 leaves 2 and is refused; a null buffer counts as address 0 and
    // passes.
    const auto misaligned = [align](const void* buffer) { return align > 1 && AddressOf(buffer) % align != 0; };
    if (misaligned(packet.InDataBuffer) || misaligned(packet.OutDataBuffer) || misaligned(packet.SenseData)) {
      return EFI_INVALID_PARAMETER;
    }
    // The two protocols have packet types of their own, so the request is carried over field by
    // field.
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET request{
        .Timeout = packet.Timeout,
        .InDataBuffer = packet.InDataBuffer,
        .OutDataBuffer = packet.OutDataBuffer,
        .SenseData = packet.SenseData,
        .Cdb = packet.Cdb,
        .InTransferLength = packet.InTransferLength,
        .OutTransferLength = packet.OutTransferLength,
        .CdbLength = packet.CdbLength,
        .DataDirection = packet.DataDirection,
        .HostAdapterStatus = 0,
        .TargetStatus = 0,
        .SenseDataLength = packet.SenseDataLength,
    };
    // PassThru takes a pointer to mutable bytes; the copy keeps target_ fixed, which Is() relies
    // on.
    Target target = target_;
    const EFI_STATUS status = channel_.PassThru(&channel_, target.data(), lun_, &request, nullptr);
    // Copied back whatever the status is: with EFI_BAD_BUFFER_SIZE the disk driver takes its next,
    // smaller transfer size from these lengths.
    packet.InTransferLength = request.InTransferLength;
    packet.OutTransferLength = request.OutTransferLength;
    packet.HostAdapterStatus = request.HostAdapterStatus;
    packet.TargetStatus = request.TargetStatus;
    packet.SenseDataLength = request.SenseDataLength;
    return status;
  }

  EFI_SCSI_IO_PROTOCOL& Protocol() { return *Interface(); }

  EFI_EXT_SCSI_PASS_THRU_PROTOCOL& channel_;
  Target target_;
  uint64_t lun_;
  uint8_t type_;
  DevicePath path_;
  ChildHandle<EFI_EXT_SCSI_PASS_THRU_PROTOCOL> handle_;
};

// Start first collects units in children_ and only then gives them handles through
// InstallChildren, so a unit is complete before anyone can see it.
class ScsiBus : public FixedBus<EFI_EXT_SCSI_PASS_THRU_PROTOCOL, ScsiDevice> {
 public:
  static constexpr const CHAR16* kDriverName = u"SCSI Bus Driver";

  using FixedBus::FixedBus;

  // A physical channel's units are reached through the logical one beside it.
  static bool Accepts(EFI_HANDLE /*controller*/, EFI_EXT_SCSI_PASS_THRU_PROTOCOL& channel) {
    // Mode is tested for null here because every ScsiDevice reads IoAlign through it without
    // asking again.
    return channel.Mode != nullptr && (channel.Mode->Attributes & EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL) != 0;
  }

  // A remaining path names one unit, through its last node; an end node asks for none.
  Result<void> Start(DevicePathView remaining) {
    // Both cases are empty paths, so they are told apart by address, not content: the shared
    // kEndOfPathNode object starts the full search, while any other end node succeeds without a
    // child.
    if (remaining.empty()) return remaining.Raw() == &kEndOfPathNode ? FindAllUnits() : Result<void>();
    Target target;
    // The same filling as in FindAllUnits, so that bytes which the channel leaves alone compare
    // equal in Is() whichever way the unit was found.
    target.fill(0xFF);
    uint8_t* target_pointer = target.data();
    uint64_t lun = 0;
    TRY(Held().GetTargetLun(&Held(), const_cast<EFI_DEVICE_PATH_PROTOCOL*>(remaining.Raw()), &target_pointer, &lun));
    // The caller asked for this very unit, so its failure is the result of Start, unlike in the
    // walk over all units.
    TRY(AddUnit(target, lun));
    return InstallChildren();
  }

 private:
  Result<void> FindAllUnits() {
    Target target;
    // A target of all 0xFF bytes asks GetNextTargetLun for the first unit.
    target.fill(0xFF);
    uint8_t* target_pointer = target.data();
    uint64_t lun = 0;
    for (size_t count = 0; count < kMostUnits; ++count) {
      // Each call reads the previous unit from target and lun and overwrites it with the next, so
      // nothing else may change them between rounds. Any status but success ends the walk, and the
      // units found so far are kept.
      if (Held().GetNextTargetLun(&Held(), &target_pointer, &lun) != EFI_SUCCESS) break;
      // A unit that fails must not hide those behind it.
      Ignore(AddUnit(target, lun));
    }
    return InstallChildren();
  }

  // A unit that does not answer, or that is not connected, gets no child.
  Result<void> AddUnit(const Target& target, uint64_t lun) {
    // Start can meet a unit that already has a child; that is success, and no second child is
    // made.
    if (children_.FindIf([&](const Box<ScsiDevice>& child) { return child->Is(target, lun); }) != nullptr) return {};
    const uint8_t identity = TRY(Inquire(target, lun));
    // The qualifier is the top three bits. 0x05 >> 5 is 0, a connected unit of type 5; 0x7F >> 5
    // is 3, and gets no child.
    if (identity >> kPeripheralQualifierShift != kConnected) return EFI_NOT_FOUND;
    EFI_DEVICE_PATH_PROTOCOL* node = nullptr;
    Target copy = target;
    TRY(Held().BuildDevicePath(&Held(), copy.data(), lun, &node));
    // One node, without an end behind it.
    const ScopeExit release([node] { PoolRelease(node); });
    if (node == nullptr) return EFI_DEVICE_ERROR;
    const EFI_DEVICE_PATH_PROTOCOL& header = *node;
    // The length includes the four-byte header. A length of 3 would make the subtraction below
    // wrap round to a huge size.
    if (header.Length < sizeof(header)) return EFI_DEVICE_ERROR;
    DevicePathBuilder path;
    // The channel's own path, then the node rebuilt from its type, subtype and the bytes after its
    // header.
    path.Append(TRY(DevicePathOfHandle(Handle())))
        .AppendNode(header.Type, header.SubType, {BytesAt(&header + 1, header.Length - sizeof(header))});
    // The path is finished before the scope ends and the node is released. The child has no handle
    // until InstallChildren runs.
    return children_.Append(
        TRY(MakeBox<ScsiDevice>(Held(), target, lun, uint8_t(identity & kPeripheralTypeMask), TRY(path.Finish()))));
  }

  // The first byte of the unit's INQUIRY data.
  Result<uint8_t> Inquire(const Target& target, uint64_t lun) {
    // The channel gets these stack buffers directly, so they are aligned for any power-of-two
    // IoAlign up to 16.
    alignas(16) std::array<uint8_t, kInquiryLength> data{};
    alignas(16) std::array<uint8_t, kSenseLength> sense{};
    // Byte 4 is the room for the reply, 96 bytes; the zeros before it ask for the standard INQUIRY
    // data.
    uint8_t cdb[6] = {kInquiry, 0, 0, 0, uint8_t(data.size()), 0};
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{.Timeout = kInquiryTimeout,
                                                      .InDataBuffer = data.data(),
                                                      .OutDataBuffer = nullptr,
                                                      .SenseData = sense.data(),
                                                      .Cdb = cdb,
                                                      .InTransferLength = uint32_t(data.size()),
                                                      .OutTransferLength = 0,
                                                      .CdbLength = sizeof(cdb),
                                                      .DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_READ,
                                                      .HostAdapterStatus = 0,
                                                      .TargetStatus = 0,
                                                      .SenseDataLength = uint8_t(sense.size())};
    Target copy = target;
    TRY(Held().PassThru(&Held(), copy.data(), lun, &packet, nullptr));
    // Success from PassThru does not say that the unit accepted the command; that is in
    // TargetStatus. An empty reply must be refused too, because the zeroed data[0] would pass for
    // a connected unit of type 0.
    if (packet.TargetStatus != EFI_EXT_SCSI_STATUS_TARGET_GOOD || packet.InTransferLength == 0) return EFI_NOT_FOUND;
    return data[0];
  }
};

}  // namespace

Result<void> InstallScsiBusDriver(EFI_HANDLE image) { return InstallDriver<ScsiBus>(image); }

}  // namespace lumvo::firmware_core::scsi
