// Whatever a SCSI channel answers, the bus and the disk make children, media and statuses of it without a stray byte
// or a byte kept: each command's reply is the next piece of the input.
#include <algorithm>

#include "base/device_path/device_path.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/ext_scsi_pass_thru.h"

using namespace lumvo;

namespace {

// Installs a pass-through protocol whose replies come from the input, connects drivers to it,
// reads from the block devices that appear, and takes it all down again. ReplayedChannel has a
// single reader, so the order of commands decides which bytes each one gets, and discovery uses up
// input before the block reads do. Pool use is measured outside the scope that owns the channel
// and must be the same once that scope has closed.
constexpr size_t kMostCommands = 64;

// Answers each command from the input: a status, the target's status, a sense byte, and data of a length that the
// input gives (cut to what the caller has room for), or a corrected length with EFI_BAD_BUFFER_SIZE.
class ReplayedChannel : public Implements<ReplayedChannel, EFI_EXT_SCSI_PASS_THRU_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "RSCS"_signature;

  explicit ReplayedChannel(Bytes input)
      : Implements({.Mode = nullptr,
                    .PassThru = Method<&ReplayedChannel::PassThru>,
                    .GetNextTargetLun = Method<&ReplayedChannel::GetNextTargetLun>,
                    .BuildDevicePath = Method<&ReplayedChannel::BuildDevicePath>,
                    .GetTargetLun = kUnsupported,
                    .ResetChannel = kUnsupported,
                    .ResetTargetLun = kUnsupported,
                    .GetNextTarget = kUnsupported}),
        reader_(input) {
    // The interface points into this object, so the channel must stay in place until the protocol
    // is uninstalled.
    Interface()->Mode = &mode_;
  }

 private:
  // Offers one target: a first byte other than zero, as in the all-0xFF start of a scan, yields
  // target 0, and asking again from there ends the scan.
  Result<void> GetNextTargetLun(uint8_t*& target, uint64_t& /*lun*/) {
    if (target[0] == 0) return EFI_NOT_FOUND;
    std::fill(target, target + TARGET_MAX_BYTES, 0);
    return {};
  }

  // The node comes from the pool and passes to the caller, so one that is never freed shows in the
  // pool check at the end.
  Result<void> BuildDevicePath(uint8_t* /*target*/, uint64_t /*lun*/, EFI_DEVICE_PATH_PROTOCOL*& path) {
    auto* node = static_cast<SCSI_DEVICE_PATH*>(PoolAllocZeroed(sizeof(SCSI_DEVICE_PATH)));
    if (node == nullptr) return EFI_OUT_OF_RESOURCES;
    node->Header = {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, sizeof(SCSI_DEVICE_PATH)};
    path = &node->Header;
    return {};
  }

  EFI_STATUS PassThru(uint8_t* /*target*/, uint64_t /*lun*/, EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet,
                      EFI_EVENT /*event*/) {
    // The count rises before the test, so command 64 is still answered and 65 fails, which bounds
    // drivers that retry.
    if (++commands_ > kMostCommands) return EFI_DEVICE_ERROR;
    const uint8_t outcome = reader_.Read<uint8_t>().value_or(0xFF);
    packet.TargetStatus = reader_.Read<uint8_t>().value_or(0);
    const uint8_t sense_key = reader_.Read<uint8_t>().value_or(0);
    const uint16_t length = reader_.Read<uint16_t>().value_or(0);
    const bool reads = packet.DataDirection != EFI_EXT_SCSI_DATA_DIRECTION_WRITE;
    uint32_t& transfer = reads ? packet.InTransferLength : packet.OutTransferLength;
    // The corrected length is not cut to the request: outcome 5 with length 300 reports 300 even
    // if the caller asked for 36.
    if (outcome % 4 == 1) {
      transfer = length;
      return EFI_BAD_BUFFER_SIZE;
    }
    if (outcome % 4 == 2) return EFI_DEVICE_ERROR;
    // 0xFF leaves remainder 3 and so gets past both tests above. It is also the default once the
    // input has run out, so later commands time out instead of succeeding without data.
    if (outcome == 0xFF) return EFI_TIMEOUT;
    transfer = std::min<uint32_t>(transfer, length);
    if (reads && transfer > 0) {
      // Too little input shortens the copy but not the reported length: a transfer of 36 with 10
      // bytes left copies 10 and still reports 36.
      const Bytes data = reader_.Take(std::min<size_t>(transfer, reader_.Remaining())).value_or(Bytes());
      std::copy(data.begin(), data.end(), static_cast<uint8_t*>(packet.InDataBuffer));
    }
    if (packet.TargetStatus == EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION && packet.SenseDataLength >= 14) {
      auto* sense = static_cast<uint8_t*>(packet.SenseData);
      std::fill(sense, sense + packet.SenseDataLength, 0);
      sense[0] = 0x70;
      sense[2] = sense_key & 0xF;
      // One input byte sets two sense bytes: 0x06 gives 6 and 0x28, 0x16 gives 6 and 0x3A.
      sense[12] = sense_key >> 4 == 0 ? 0x28 : 0x3A;
      packet.SenseDataLength = 18;
    } else {
      packet.SenseDataLength = 0;
    }
    return EFI_SUCCESS;
  }

  EFI_EXT_SCSI_PASS_THRU_MODE mode_{
      .AdapterId = 1, .Attributes = EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, .IoAlign = 4};
  ByteReader reader_;
  size_t commands_ = 0;
};

}  // namespace

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 64 * kMiB, .console = false});
  const size_t in_use = machine.PoolInUse();
  {
    ReplayedChannel channel(input);
    DevicePathBuilder builder;
    builder.AppendNode(PCI_DEVICE_PATH{.Header = {}, .Function = 0, .Device = 3});
    const DevicePath path = *builder.Finish();
    InstalledProtocols installed = *InstalledProtocols::Install(nullptr, {path.Raw(), channel.Interface()});
    // Drivers may refuse what the channel answers, so the status is ignored; the checks below
    // cover whatever did connect.
    Ignore(BootServices().ConnectController(installed.Handle(), nullptr, nullptr, true));
    for (const EFI_HANDLE handle : HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid).value_or(Vector<EFI_HANDLE>())) {
      EFI_BLOCK_IO_PROTOCOL& blocks = **ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle);
      const uint32_t block = blocks.Media->BlockSize;
      // The buffer below has room for two blocks of 4096 bytes, so this bound must hold before the
      // read.
      tests::Require(std::has_single_bit(block) && block >= 512 && block <= 4096);
      constexpr size_t kGuard = 64;
      std::vector<uint8_t> buffer(2 * 4096 + 2 * kGuard, 0xEE);
      // Reads two blocks, or one if the medium has no more. With 512-byte blocks the data may fill
      // bytes 64 to 1087, and everything from 1088 on must still be 0xEE.
      Ignore(blocks.ReadBlocks(&blocks, blocks.Media->MediaId, 0,
                               std::min<size_t>(2 * block, (blocks.Media->LastBlock + 1) * block),
                               buffer.data() + kGuard));
      for (size_t index = 0; index < kGuard; ++index) tests::Require(buffer[index] == 0xEE);
      tests::Require(std::all_of(buffer.begin() + ptrdiff_t(kGuard + 2 * block), buffer.end(),
                                 [](uint8_t byte) { return byte == 0xEE; }));
    }
    // Uninstalling has to succeed while the channel is still alive, since the interface is part of
    // it.
    tests::Require(installed.Uninstall().has_value());
  }
  tests::Require(machine.PoolInUse() == in_use);
}
