// The SCSI disk: Block I/O and Disk Info on a direct-access unit. The unit is waited for until it is ready, sized by
// READ CAPACITY (16 where 10 cannot say), and read and written in commands that the channel can carry; sense keys
// become the statuses of Block I/O, and a changed medium a new one. No task priority is raised, since the channel may
// be a network session whose transfers move on in deferred calls at TPL_CALLBACK.
#include "base/driver_model/controller_driver.h"
#include "firmware_core/devices/disk/media.h"
#include "firmware_core/scsi/commands.h"
#include "firmware_core/scsi/drivers.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_info.h"
#include "uefi/protocol/scsi_io.h"

namespace lumvo::firmware_core::scsi {
namespace {

constexpr uint64_t kCommandTimeout = 30 * 10'000'000ull;  // 100 ns units.
constexpr uint32_t kSmallestBlock = 512;
constexpr uint32_t kLargestBlock = 4096;
// What one command asks for at most, and the most that a 10-byte command can name.
constexpr uint32_t kLargestCommand = 1024 * 1024;
constexpr uint32_t kMostBlocks10 = 0xFFFF;
constexpr uint64_t kLastLba10 = 0xFFFFFFFF;
// A unit that is becoming ready is asked again every 100 ms, for 30 s at most; a unit attention is told again at
// most this often before a command counts as failed.
constexpr uint32_t kReadyWaitMicroseconds = 100'000;
constexpr uint32_t kReadyTries = 300;
constexpr uint32_t kRetries = 4;
constexpr uint8_t kWriteProtectBit = 0x80;
constexpr uint8_t kAllPages = 0x3F;

enum class Direction : uint8_t {
  kNone = EFI_SCSI_IO_DATA_DIRECTION_READ,
  kRead = EFI_SCSI_IO_DATA_DIRECTION_READ,
  kWrite = EFI_SCSI_IO_DATA_DIRECTION_WRITE,
};

// What became of one command.
struct Reply {
  EFI_STATUS status;  // Of the channel.
  uint8_t target_status;
  std::optional<Sense> sense;
  uint32_t length;  // What the channel says was, or could be, moved.
};

void PutBigEndian(uint8_t* at, uint64_t value, size_t size) {
  for (size_t index = 0; index < size; ++index) at[index] = uint8_t(value >> (8 * (size - 1 - index)));
}
uint64_t GetBigEndian(Bytes bytes) {
  uint64_t value = 0;
  for (const uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

class ScsiDisk : public Controller<EFI_SCSI_IO_PROTOCOL>,
                 public Implements<ScsiDisk, EFI_BLOCK_IO_PROTOCOL, EFI_DISK_INFO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SCSD"_signature;
  static constexpr const CHAR16* kDriverName = u"SCSI Disk Driver";

  explicit ScsiDisk(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_BLOCK_IO_PROTOCOL_REVISION3, &media_, Method<&ScsiDisk::Reset>, Method<&ScsiDisk::ReadBlocks>,
                    Method<&ScsiDisk::WriteBlocks>, Method<&ScsiDisk::FlushBlocks>},
                   {EFI_DISK_INFO_SCSI_INTERFACE_GUID, Method<&ScsiDisk::Inquiry>, Answer<EFI_NOT_FOUND>,
                    Answer<EFI_NOT_FOUND>, Answer<EFI_UNSUPPORTED>}) {}

  static bool Accepts(EFI_HANDLE /*controller*/, EFI_SCSI_IO_PROTOCOL& unit) {
    uint8_t type = EFI_SCSI_IO_TYPE_UNKNOWN;
    return unit.GetDeviceType(&unit, &type) == EFI_SUCCESS && type == EFI_SCSI_IO_TYPE_DISK;
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    TRY(ReadInquiry());
    TRY(WaitUntilReady());
    TRY(DescribeMedia());
    installed_ = TRY(InstalledProtocols::Install(
        Handle(), {Interface<EFI_BLOCK_IO_PROTOCOL>(), Interface<EFI_DISK_INFO_PROTOCOL>()}));
    return {};
  }

  Result<void> Stop() {
    TRY(installed_.Uninstall());
    Ignore(FlushBlocks());
    return {};
  }

  static const CHAR16* Name(EFI_HANDLE /*child*/) { return u"SCSI Disk"; }

 private:
  Reply Run(std::span<const uint8_t> cdb, Direction direction, void* data, uint32_t length) {
    alignas(16) std::array<uint8_t, kSenseLength> sense{};
    EFI_SCSI_IO_SCSI_REQUEST_PACKET packet{};
    packet.Timeout = kCommandTimeout;
    packet.Cdb = const_cast<uint8_t*>(cdb.data());
    packet.CdbLength = uint8_t(cdb.size());
    packet.DataDirection = uint8_t(direction);
    packet.SenseData = sense.data();
    packet.SenseDataLength = uint8_t(sense.size());
    if (direction == Direction::kWrite) {
      packet.OutDataBuffer = data;
      packet.OutTransferLength = length;
    } else {
      packet.InDataBuffer = data;
      packet.InTransferLength = length;
    }
    const EFI_STATUS status = Held().ExecuteScsiCommand(&Held(), &packet, nullptr);
    std::optional<Sense> parsed;
    if (packet.TargetStatus == EFI_SCSI_IO_STATUS_TARGET_CHECK_CONDITION) {
      parsed = ParseSense(Bytes(sense).first(std::min<size_t>(packet.SenseDataLength, sense.size())));
    }
    return {status, packet.TargetStatus, parsed,
            direction == Direction::kWrite ? packet.OutTransferLength : packet.InTransferLength};
  }

  // A command that the unit may turn away for a while: unit attentions, a busy unit and aborted commands are retried.
  // EFI_MEDIA_CHANGED after a new medium, with the media described again.
  Result<Reply> RunRetried(std::span<const uint8_t> cdb, Direction direction, void* data, uint32_t length) {
    for (uint32_t tries = 0;; ++tries) {
      const Reply reply = Run(cdb, direction, data, length);
      if (reply.status == EFI_BAD_BUFFER_SIZE) return reply;
      TRY(reply.status);
      const uint8_t status = reply.target_status;
      if (status == EFI_SCSI_IO_STATUS_TARGET_GOOD || status == EFI_SCSI_IO_STATUS_TARGET_CONDITION_MET) return reply;
      const bool transient =
          status == EFI_SCSI_IO_STATUS_TARGET_BUSY || status == EFI_SCSI_IO_STATUS_TARGET_QUEUE_FULL ||
          (reply.sense && (reply.sense->key == kUnitAttention || reply.sense->key == kAbortedCommand));
      if (reply.sense && reply.sense->key == kRecoveredError) return reply;
      // While the new medium is being described, its unit attentions are only told again.
      if (reply.sense && reply.sense->key == kUnitAttention && reply.sense->code == kAdditionalSenseMediumChanged &&
          media_.MediaPresent != 0 && !describing_) {
        ++media_.MediaId;
        describing_ = true;
        Ignore(DescribeMedia());
        describing_ = false;
        return EFI_MEDIA_CHANGED;
      }
      if (!transient || tries + 1 >= kRetries) return StatusOf(reply);
    }
  }

  static EFI_STATUS StatusOf(const Reply& reply) {
    if (!reply.sense) return EFI_DEVICE_ERROR;
    switch (reply.sense->key) {
      case kNotReady: return reply.sense->code == kAdditionalSenseMediumNotPresent ? EFI_NO_MEDIA : EFI_NOT_READY;
      case kDataProtect: return EFI_WRITE_PROTECTED;
      default: return EFI_DEVICE_ERROR;
    }
  }

  Result<void> ReadInquiry() {
    const uint8_t cdb[6] = {kInquiry, 0, 0, 0, uint8_t(inquiry_.size()), 0};
    const Reply reply = TRY(RunRetried(cdb, Direction::kRead, inquiry_.data(), uint32_t(inquiry_.size())));
    inquiry_length_ = std::min<size_t>(reply.length, inquiry_.size());
    return {};
  }

  // Until TEST UNIT READY passes: a unit that is becoming ready is waited for, one without a medium is not.
  Result<void> WaitUntilReady() {
    const uint8_t cdb[6] = {kTestUnitReady};
    for (uint32_t tries = 0; tries < kReadyTries; ++tries) {
      const Result<Reply> reply = RunRetried(cdb, Direction::kNone, nullptr, 0);
      if (reply) return {};
      if (reply.error() != EFI_NOT_READY) return reply.error();
      Ignore(BootServices().Stall(kReadyWaitMicroseconds));
    }
    return EFI_NOT_READY;
  }

  Result<void> DescribeMedia() {
    alignas(16) std::array<uint8_t, 32> capacity{};
    const uint8_t read_capacity10[10] = {kReadCapacity10};
    constexpr uint32_t kCapacity10Length = 8, kCapacity16Length = 14;
    if (TRY(RunRetried(read_capacity10, Direction::kRead, capacity.data(), kCapacity10Length)).length <
        kCapacity10Length) {
      return EFI_DEVICE_ERROR;
    }
    uint64_t last_block = GetBigEndian(Bytes(capacity).first(4));
    uint32_t block_size = uint32_t(GetBigEndian(Bytes(capacity).subspan(4, 4)));
    uint32_t blocks_per_physical = 1;
    EFI_LBA lowest_aligned = 0;
    use_16_ = last_block == kLastLba10;
    if (use_16_) {
      uint8_t read_capacity16[16] = {kServiceActionIn16, kReadCapacity16Action};
      PutBigEndian(&read_capacity16[10], capacity.size(), 4);
      if (TRY(RunRetried(read_capacity16, Direction::kRead, capacity.data(), uint32_t(capacity.size()))).length <
          kCapacity16Length) {
        return EFI_DEVICE_ERROR;
      }
      last_block = GetBigEndian(Bytes(capacity).first(8));
      block_size = uint32_t(GetBigEndian(Bytes(capacity).subspan(8, 4)));
      blocks_per_physical = 1u << std::min(capacity[13] & 0xF, 15);
      lowest_aligned = GetBigEndian(Bytes(capacity).subspan(14, 2)) & 0x3FFF;
    }
    if (!std::has_single_bit(block_size) || block_size < kSmallestBlock || block_size > kLargestBlock) {
      return EFI_UNSUPPORTED;
    }
    if (last_block > UINT64_MAX / block_size - 1) return EFI_UNSUPPORTED;
    media_.MediaPresent = true;
    media_.BlockSize = block_size;
    media_.LastBlock = last_block;
    media_.IoAlign = Held().IoAlign;
    media_.LowestAlignedLba = lowest_aligned;
    media_.LogicalBlocksPerPhysicalBlock = blocks_per_physical;
    media_.ReadOnly = IsWriteProtected();
    largest_transfer_ = kLargestCommand;
    return {};
  }

  // From MODE SENSE's header; a unit that does not answer is taken as writable.
  bool IsWriteProtected() {
    alignas(16) std::array<uint8_t, 4> header{};
    const uint8_t cdb[6] = {kModeSense6, 0, kAllPages, 0, uint8_t(header.size()), 0};
    const Result<Reply> reply = RunRetried(cdb, Direction::kRead, header.data(), uint32_t(header.size()));
    return reply && reply->length >= 3 && (header[2] & kWriteProtectBit) != 0;
  }

  Result<void> Transfer(bool write, EFI_LBA lba, size_t size, void* buffer) {
    const uint32_t block = media_.BlockSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (size > 0) {
      const uint32_t most_blocks = std::max<uint32_t>(1, largest_transfer_ / block);
      uint64_t blocks = std::min<uint64_t>(size / block, most_blocks);
      const bool long_form = use_16_ || lba + blocks - 1 > kLastLba10;
      if (!long_form) blocks = std::min<uint64_t>(blocks, kMostBlocks10);
      std::array<uint8_t, 16> cdb{};
      if (long_form) {
        cdb[0] = write ? kWrite16 : kRead16;
        PutBigEndian(&cdb[2], lba, 8);
        PutBigEndian(&cdb[10], blocks, 4);
      } else {
        cdb[0] = write ? kWrite10 : kRead10;
        PutBigEndian(&cdb[2], lba, 4);
        PutBigEndian(&cdb[7], blocks, 2);
      }
      const uint32_t length = uint32_t(blocks * block);
      const Reply reply = TRY(RunRetried(std::span(cdb).first(long_form ? 16 : 10),
                                         write ? Direction::kWrite : Direction::kRead, bytes, length));
      if (reply.status == EFI_BAD_BUFFER_SIZE) {
        // The channel carries less at a time than asked: from now on, what it said it could, or half.
        const uint32_t smaller = reply.length < length && reply.length >= block ? reply.length : length / 2;
        if (smaller < block) return EFI_DEVICE_ERROR;
        largest_transfer_ = smaller / block * block;
        continue;
      }
      if (reply.length != length) return EFI_DEVICE_ERROR;
      lba += blocks;
      bytes += length;
      size -= length;
    }
    return {};
  }

  Result<void> Reset(BOOLEAN /*extended_verification*/) {
    const Result<void> outcome = Held().ResetDevice(&Held());
    return !outcome && outcome.error() != EFI_UNSUPPORTED ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }

  Result<void> ReadBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer) {
    TRY(devices::disk::CheckBlockRequest(media_, media_id, lba, size, buffer));
    if (media_.IoAlign > 1 && AddressOf(buffer) % media_.IoAlign != 0) return EFI_INVALID_PARAMETER;
    return Transfer(false, lba, size, buffer);
  }

  Result<void> WriteBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
    if (media_.ReadOnly != 0) return EFI_WRITE_PROTECTED;
    TRY(devices::disk::CheckBlockRequest(media_, media_id, lba, size, buffer));
    if (media_.IoAlign > 1 && AddressOf(buffer) % media_.IoAlign != 0) return EFI_INVALID_PARAMETER;
    return Transfer(true, lba, size, const_cast<void*>(buffer));
  }

  // A unit without a cache refuses the command, which is no failure.
  Result<void> FlushBlocks() {
    const uint8_t cdb[10] = {kSynchronizeCache10};
    const Result<Reply> reply = RunRetried(cdb, Direction::kNone, nullptr, 0);
    if (!reply && reply.error() == EFI_DEVICE_ERROR) return {};
    return reply.Status();
  }

  Result<void> Inquiry(void* data, uint32_t& size) {
    size_t room = size;
    const Result<void> outcome = CopyToCaller(Bytes(inquiry_).first(inquiry_length_), room, data);
    size = uint32_t(room);
    return outcome;
  }

  EFI_BLOCK_IO_MEDIA media_{};
  std::array<uint8_t, kInquiryLength> inquiry_{};
  size_t inquiry_length_ = 0;
  bool use_16_ = false;
  bool describing_ = false;
  uint32_t largest_transfer_ = kLargestCommand;
  InstalledProtocols installed_;
};

}  // namespace

Result<void> InstallScsiDiskDriver(EFI_HANDLE image) { return InstallDriver<ScsiDisk>(image); }

}  // namespace lumvo::firmware_core::scsi
