// Block I/O on a virtio disk. A transfer goes straight to or from the caller's buffer, in pieces that the device
// works on side by side.
#include "firmware_core/devices/virtio/block.h"

#include "base/driver_model/controller_driver.h"
#include "base/services/event.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/disk/media.h"
#include "firmware_core/devices/virtio/queue.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

constexpr uint64_t kReadOnlyFeature = Bit(5), kBlockSizeFeature = Bit(6), kFlushFeature = Bit(9);
constexpr uint32_t kCapacityOffset = 0, kBlockSizeOffset = 20;
constexpr uint32_t kSectorSize = 512;  // The unit of the capacity and of requests, whatever the block size.
// Bounds one mapping of the caller's memory, and also the block size that is accepted, so that a
// full transfer is a whole number of blocks.
constexpr size_t kLargestTransfer = 256 * kMiB;

enum class Operation : uint32_t { kRead = 0, kWrite = 1, kFlush = 4 };

struct Request {
  // Written before posting, so that a status left in the slot by an earlier request cannot pass
  // for a new answer.
  static constexpr uint8_t kDone = 0, kNotAnswered = 0xFF;

  struct {
    Operation operation;
    uint32_t reserved;
    uint64_t sector;
  } header;
  uint8_t status;
};

// The running device. It is reset before the memory that it was given goes.
class Channel {
 public:
  explicit Channel(const Transport& transport)
      : transport_(transport), queue_(transport_, 0, kQueueSize), requests_(transport.Pci()) {}
  // Runs before the members are destroyed, while the queue and the request records still exist.
  ~Channel() { Halt(); }

  const Transport& GetTransport() const { return transport_; }

  // Gives the device's features.
  Result<uint64_t> Restart() {
    // Cleared first and set last, so a failure at any step leaves a channel that refuses requests.
    running_ = false;
    const uint64_t features = TRY(transport_.Negotiate(kReadOnlyFeature | kBlockSizeFeature | kFlushFeature));
    TRY(requests_.Prepare());
    TRY(queue_.Enable());
    // With fewer than three descriptors RunPieces could post nothing, would find nothing in
    // flight, and would report success for data that never moved.
    if (queue_.FreeDescriptors() < kSegmentsPerRequest) return EFI_UNSUPPORTED;
    TRY(transport_.Start());
    running_ = true;
    return features;
  }

  // Also called when boot services end. Afterwards Flush and Transfer fail until Restart succeeds.
  void Halt() {
    running_ = false;
    Ignore(transport_.Reset());
  }

  Result<void> Flush() {
    // The exit notification runs at this same level, so it cannot cut in between posting a request
    // and collecting it.
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!running_) return EFI_DEVICE_ERROR;
    // Slot 0 is free here, because Transfer returns only with its pieces finished or the device
    // halted.
    Request& request = Prepare(0, Operation::kFlush, 0);
    if (!queue_.Run(std::array{HeaderOf(request), StatusOf(request)})) Halt();
    // Halt may just have cleared running_, so it is tested again before the status is believed.
    return running_ && request.status == Request::kDone ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }

  // The data goes in pieces, several at a time, straight to or from the caller's buffer.
  Result<void> Transfer(Operation operation, uint64_t sector, Bytes data) {
    const RaisedTpl exclusive(TPL_CALLBACK);
    if (!running_) return EFI_DEVICE_ERROR;
    const bool reads = operation == Operation::kRead;
    // The direction is named from the device's side: reading the disk means that the device writes
    // to memory.
    const DmaMapping mapping = TRY(DmaMapping::Map(
        transport_.Pci(), reads ? EfiPciIoOperationBusMasterWrite : EfiPciIoOperationBusMasterRead, data));
    // The mapping lasts until this method returns, so its end comes after the pieces are done or
    // the device is reset.
    Piecewise transfer{operation, sector, mapping.DeviceAddress(), data.size()};
    const Result<void> outcome = RunPieces(transfer);
    if (queue_.InFlight() != 0) Halt();  // It must not write to the caller's buffer later.
    return outcome;
  }

 private:
  // Pieces of a megabyte, eight at a time, read 64 MiB in two thirds of the time that one request takes, and a file
  // in five sixths.
  static constexpr uint16_t kMostInFlight = 8;
  static constexpr size_t kPieceSize = kMiB;
  static constexpr uint16_t kSegmentsPerRequest = 3;  // A header, the data and a status.
  // Three segments for eight pieces make 24 descriptors, rounded up to 32.
  static constexpr uint16_t kQueueSize = std::bit_ceil(uint16_t{kSegmentsPerRequest * kMostInFlight});

  // One record for each piece in flight. The slot's number travels as the queue's token and leads
  // back to the record.
  struct Requests {
    Request slots[kMostInFlight];
  };

  struct Piecewise {
    Operation operation;
    uint64_t sector;
    uint64_t device_address;
    size_t size;
    // Bytes handed to the queue so far, whether or not the device has finished them.
    size_t posted = 0;
  };

  // A piece fails with the status that the device gave it, once the others in flight are done. A device may offer a
  // smaller queue than we ask for, and then has fewer pieces at a time.
  Result<void> RunPieces(Piecewise& transfer) {
    // Fills the queue before the first notification. If the device grants 16 descriptors, five
    // pieces fit, and the sixth waits for one to finish.
    for (uint16_t slot = 0;
         slot < kMostInFlight && transfer.posted < transfer.size && queue_.FreeDescriptors() >= kSegmentsPerRequest;
         ++slot) {
      TRY(PostPiece(slot, transfer));
    }
    TRY(queue_.Notify());
    bool failed = false;
    while (queue_.InFlight() != 0) {
      // An error here leaves pieces in flight, and Transfer then halts the device.
      const Completion done = TRY(queue_.Await());
      const auto slot = static_cast<uint16_t>(done.token);
      failed = failed || std::span(requests_->slots)[slot].status != Request::kDone;
      // After a failure the loop only drains what is in flight. Otherwise the slot just finished
      // takes the next piece: of 20 MiB, eight pieces go at once and twelve follow, one for each
      // completion.
      if (failed || transfer.posted == transfer.size) continue;
      TRY(PostPiece(slot, transfer));
      TRY(queue_.Notify());
    }
    return failed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }

  Result<void> PostPiece(uint16_t slot, Piecewise& transfer) {
    // For 2.5 MiB the pieces are 1 MiB, 1 MiB and 512 KiB, and the second starts 2048 sectors
    // after the first.
    const size_t size = std::min(kPieceSize, transfer.size - transfer.posted);
    Request& request = Prepare(slot, transfer.operation, transfer.sector + transfer.posted / kSectorSize);
    const Segment data{transfer.device_address + transfer.posted, static_cast<uint32_t>(size),
                       transfer.operation == Operation::kRead};
    TRY(queue_.Post(std::array{HeaderOf(request), data, StatusOf(request)}, slot));
    // Advanced only once the piece is posted, as the offset and sector of the next one are derived
    // from it.
    transfer.posted += size;
    return {};
  }

  Request& Prepare(uint16_t slot, Operation operation, uint64_t sector) {
    Request& request = std::span(requests_->slots)[slot];
    request.header = {operation, 0, sector};
    request.status = Request::kNotAnswered;
    return request;
  }

  // Header and status lie in one record but are separate segments, since the device reads the one
  // and writes the other.
  Segment HeaderOf(const Request& request) const {
    return {requests_.DeviceAddressOf(request.header), sizeof(request.header), false};
  }
  Segment StatusOf(const Request& request) const {
    return {requests_.DeviceAddressOf(request.status), sizeof(request.status), true};
  }

  // The queue is built on this member, so it must stay declared ahead of queue_.
  Transport transport_;
  Queue queue_;
  SharedRecord<Requests> requests_;
  bool running_ = false;
};

class Disk : public Controller<EFI_PCI_IO_PROTOCOL>, public Implements<Disk, EFI_BLOCK_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "VBLK"_signature;
  static constexpr const CHAR16* kDriverName = u"Virtio Block Driver";

  explicit Disk(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_BLOCK_IO_PROTOCOL_REVISION3, &media_, Method<&Disk::Reset>, Method<&Disk::ReadBlocks>,
                    Method<&Disk::WriteBlocks>, Method<&Disk::FlushBlocks>}) {}

  static bool Accepts(EFI_HANDLE /*controller*/, EFI_PCI_IO_PROTOCOL& pci) {
    return Transport::Matches(pci, DeviceType::kBlock);
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    constexpr uint64_t kNeeded =
        EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER | EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
    const Transport transport = TRY(Transport::Find(Held()));
    TRY(Held().Attributes(&Held(), EfiPciIoAttributeOperationEnable, kNeeded, nullptr));
    TRY(DescribeMedia(TRY(channel_.emplace(transport).Restart())));
    // The operating system will use the queue's memory for something else.
    on_exit_ = TRY(Event::Create(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Notify::Of<&Channel::Halt>(*channel_)));
    // Installed last, because from here on callers can read the media description and start
    // transfers.
    installed_ = TRY(InstalledProtocols::Install(Handle(), {Interface()}));
    return {};
  }

  Result<void> Stop() {
    // Uninstalling first keeps new requests out of the final flush, and a refusal leaves the disk
    // in service.
    TRY(installed_.Uninstall());
    Ignore(FlushBlocks());
    return {};
  }

  static const CHAR16* Name(EFI_HANDLE /*child*/) { return u"Virtio Disk"; }

 private:
  Result<void> DescribeMedia(uint64_t features) {
    const Transport& transport = channel_->GetTransport();
    // The field means something only if the feature was agreed on; otherwise blocks are single
    // sectors.
    const uint32_t block_size = (features & kBlockSizeFeature) != 0
                                    ? TRY(transport.ReadConfiguration<uint32_t>(kBlockSizeOffset))
                                    : kSectorSize;
    if (!std::has_single_bit(block_size) || block_size < kSectorSize || block_size > kLargestTransfer)
      return EFI_UNSUPPORTED;
    // Capacity counts sectors: 2097152 of them with 4096-byte blocks give 2097152 / 8 = 262144
    // blocks. A remainder too small for a block is left out.
    const uint64_t blocks = TRY(transport.ReadConfiguration<uint64_t>(kCapacityOffset)) / (block_size / kSectorSize);
    // Zero blocks would make LastBlock wrap around. The upper limit keeps the byte offset of every
    // block within 64 bits.
    if (blocks == 0 || blocks > UINT64_MAX / block_size) return EFI_UNSUPPORTED;
    media_ = {.MediaPresent = true,
              .ReadOnly = (features & kReadOnlyFeature) != 0,
              .WriteCaching = (features & kFlushFeature) != 0,
              .BlockSize = block_size,
              .LastBlock = blocks - 1,
              .LogicalBlocksPerPhysicalBlock = 1};
    return {};
  }

  Result<void> Reset(BOOLEAN /*extended_verification*/) {
    const RaisedTpl exclusive(TPL_CALLBACK);
    // Brings a halted channel back into use; the media description stays as Start made it.
    return channel_->Restart() ? EFI_SUCCESS : EFI_DEVICE_ERROR;
  }

  Result<void> ReadBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer) {
    TRY(disk::CheckBlockRequest(media_, media_id, lba, size, buffer));
    return Transfer(Operation::kRead, lba, BytesAt(buffer, size));
  }

  Result<void> WriteBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
    if (media_.ReadOnly != 0) return EFI_WRITE_PROTECTED;
    TRY(disk::CheckBlockRequest(media_, media_id, lba, size, buffer));
    return Transfer(Operation::kWrite, lba, BytesAt(buffer, size));
  }

  // Without the flush feature there is no command to send, and the call succeeds at once.
  Result<void> FlushBlocks() { return media_.WriteCaching != 0 ? channel_->Flush() : Result<void>(); }

  Result<void> Transfer(Operation operation, EFI_LBA lba, Bytes data) {
    // A request of 600 MiB goes as 256, 256 and 88 MiB, each mapped by itself. An empty one makes
    // no pass and succeeds.
    for (size_t done = 0; done < data.size(); done += kLargestTransfer) {
      const Bytes piece = data.subspan(done, std::min(kLargestTransfer, data.size() - done));
      // The device counts in 512-byte sectors: block 3 of 4096 bytes starts at sector 24, and the
      // second part of a long request lies 524288 sectors further on.
      TRY(channel_->Transfer(operation, (lba * media_.BlockSize + done) / kSectorSize, piece));
    }
    return {};
  }

  EFI_BLOCK_IO_MEDIA media_{};
  // Declared before on_exit_, so the event that calls into the channel is closed before the
  // channel goes.
  std::optional<Channel> channel_;
  Event on_exit_;
  InstalledProtocols installed_;
};

}  // namespace

Result<void> InstallBlockDriver(EFI_HANDLE image) { return InstallDriver<Disk>(image); }

}  // namespace lumvo::firmware_core::devices::virtio
