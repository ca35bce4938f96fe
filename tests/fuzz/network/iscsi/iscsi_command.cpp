// After a login that succeeds, any reply to a read lands inside the caller's buffer, and the lengths it reports stay
// within what was asked unless the status says the buffer was too small.
#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/network/iscsi/replayed_target.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;

namespace {

using namespace network::iscsi;

// Bytes of 0xEE on both sides of the read buffer and behind the sense data, which show a write
// outside either.
constexpr size_t kGuard = 32;
constexpr uint32_t kReadLength = 2048;

// A login response at the given flags, answering the first task tag.
void AppendLoginResponse(std::vector<uint8_t>& stream, uint8_t flags, uint32_t stat_sn, std::string_view keys) {
  std::array<uint8_t, kBasicHeaderSize> header{};
  header[0] = kOpLoginResponse;
  header[1] = flags;
  // The data length is 24 bits, high byte first: 300 bytes would give 0, 1, 44. It leaves out the
  // padding that is added at the end.
  header[5] = uint8_t(keys.size() >> 16);
  header[6] = uint8_t(keys.size() >> 8);
  header[7] = uint8_t(keys.size());
  std::copy(std::begin(tests::kFuzzedIsid), std::end(tests::kFuzzedIsid), header.begin() + 8);
  header[14] = 0x12;
  header[19] = 1;  // Task tag 1.
  header[27] = uint8_t(stat_sn);
  header[31] = 1;   // ExpCmdSN 1.
  header[35] = 64;  // MaxCmdSN 64.
  stream.insert(stream.end(), header.begin(), header.end());
  stream.insert(stream.end(), keys.begin(), keys.end());
  // resize() appends zeros. The first response's 39 bytes of keys need one to reach a multiple of
  // four.
  stream.resize(stream.size() + PaddingOf(keys.size()));
}

}  // namespace

FUZZ(input) {
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  static const std::vector<uint8_t> login = [] {
    using namespace std::string_view_literals;
    std::vector<uint8_t> stream;
    // The sv suffix keeps the zero bytes between the keys; a view made from a plain literal would
    // end at the first one. Flags 0x81 move from the security stage to the operational one, and
    // 0x87 from there to the full feature phase.
    AppendLoginResponse(stream, 0x81, 1, "TargetPortalGroupTag=1\0AuthMethod=None\0"sv);
    AppendLoginResponse(stream, 0x87, 2,
                        "HeaderDigest=None\0DataDigest=None\0ErrorRecoveryLevel=0\0InitialR2T=No\0"
                        "ImmediateData=Yes\0MaxRecvDataSegmentLength=8192\0MaxBurstLength=262144\0"
                        "FirstBurstLength=65536\0MaxConnections=1\0DefaultTime2Wait=2\0DefaultTime2Retain=20\0"
                        "MaxOutstandingR2T=1\0"sv);
    return stream;
  }();
  if (input.empty()) return;
  const size_t in_use = machine.PoolInUse();
  {
    std::vector<uint8_t> stream = login;
    // The fuzzed bytes stand right behind the two login responses, so they are what the session
    // reads once it sends a command. The first byte is left out because it picks the direction.
    stream.insert(stream.end(), input.begin() + 1, input.end());
    tests::ReplayedTarget target(std::move(stream));
    IscsiSession session(target, tests::FuzzedAttempt(0), "iqn.2020-01.test:initiator");
    // The login's replies are fixed, so a failure here is an error whatever the input holds.
    tests::Require(session.RunIscsiLogin().has_value());

    // The first byte chooses a read, a write or both.
    const uint8_t direction = input[0] % 3;
    std::vector<uint8_t> in(kReadLength + 2 * kGuard, 0xEE), out(kReadLength, 0x11);
    std::array<uint8_t, 18 + kGuard> sense{};
    sense.fill(0xEE);
    // A READ(10) of four blocks. It stays the same when the direction says write or both, so
    // command and direction may disagree.
    uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{};
    packet.Timeout = kSecond;
    packet.Cdb = cdb;
    packet.CdbLength = sizeof(cdb);
    packet.DataDirection = direction;
    // The caller's buffer starts behind the front guard: the data takes bytes 32 to 2079 of 2112.
    packet.InDataBuffer = in.data() + kGuard;
    packet.InTransferLength = kReadLength;
    packet.OutDataBuffer = out.data();
    packet.OutTransferLength = kReadLength;
    packet.SenseData = sense.data();
    packet.SenseDataLength = 18;
    const Result<void> outcome = session.RunScsiCommandOnSession({0, 1}, packet);
    // Checked before the outcome is looked at, since a failed command must not write outside the
    // buffers either.
    for (size_t index = 0; index < kGuard; ++index) {
      tests::Require(in[index] == 0xEE && in[kGuard + kReadLength + index] == 0xEE && sense[18 + index] == 0xEE);
    }
    tests::Require(packet.SenseDataLength <= 18);
    // Other errors are held to the limit as well as success; only EFI_BAD_BUFFER_SIZE may report a
    // length above 2048.
    if (outcome || outcome.error() != EFI_BAD_BUFFER_SIZE) {
      tests::Require(packet.InTransferLength <= kReadLength && packet.OutTransferLength <= kReadLength);
    }
  }
  tests::Require(machine.PoolInUse() == in_use);
}
