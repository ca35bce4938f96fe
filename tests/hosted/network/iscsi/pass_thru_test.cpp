// The session's pass-through as the SCSI bus meets it: one target and LUN, the device path's node, and requests that
// reinstate the session once when it fails under them.
#include "network/iscsi/pass_thru.h"

#include "tests/hosted/network/iscsi/session_fixture.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// The integer stands for the eight LUN bytes as they lie in little-endian memory, so LUN 1 has its
// 1 in the second byte.
constexpr uint64_t kBootLun = 0x0100;  // The bytes 00 01 00 ...

// Each test starts with a session that is already logged in. The command block and the packet are
// members because the packet points at the command, and because tests read back what the call
// wrote into the packet.
class PassThruTest : public SessionTest {
 protected:
  void SetUp() override { ASSERT_OK(Session().RunIscsiLogin()); }

  EFI_EXT_SCSI_PASS_THRU_PROTOCOL& Protocol() {
    // Made on first use and kept for the whole test, so that repeated calls see the same interface
    // and Mode.
    if (!pass_thru_) pass_thru_ = std::make_unique<IscsiPassThru>(Session());
    return *pass_thru_->Interface();
  }

  EFI_STATUS ReadBlock(uint32_t block, std::vector<uint8_t>& data, uint32_t length = 512) {
    // A READ(10) with the block number in big-endian order in bytes 2 to 5, so block 5 ends in 0,
    // 0, 0, 5. The count is one block, whatever length the caller's buffer has.
    cdb_ = {0x28, 0, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block), 0, 0, 1, 0};
    // Sized before the packet takes its pointer, since growing the vector later could move the
    // data.
    data.assign(length, 0);
    packet_ = {.Timeout = kSecond,
               .InDataBuffer = data.data(),
               .OutDataBuffer = nullptr,
               .SenseData = nullptr,
               .Cdb = cdb_.data(),
               .InTransferLength = length,
               .OutTransferLength = 0,
               .CdbLength = 10,
               .DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_READ,
               .HostAdapterStatus = 0,
               .TargetStatus = 0,
               .SenseDataLength = 0};
    // The all-zero ID is the session's one target, and a null event makes the request a blocking
    // one.
    std::array<uint8_t, 16> target_id{};
    return Protocol().PassThru(&Protocol(), target_id.data(), kBootLun, &packet_, nullptr);
  }

  size_t Logins() const {
    size_t count = 0;
    // A login sends several requests but names the initiator in the first one only, so this counts
    // logins and not requests. SetUp's login is included.
    for (const Pdu& pdu : target.sent) count += pdu.Opcode() == 0x03 && pdu.Keys().contains("InitiatorName");
    return count;
  }

  std::array<uint8_t, 10> cdb_{};
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet_{};

 private:
  std::unique_ptr<IscsiPassThru> pass_thru_;
};

TEST_F(PassThruTest, OneTargetWithTheBootLun) {
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL& protocol = Protocol();
  EXPECT_EQ(protocol.Mode->AdapterId, 2u);
  // The physical and logical bits. The bit for non-blocking requests is not set.
  EXPECT_EQ(protocol.Mode->Attributes, 3u);
  EXPECT_EQ(protocol.Mode->IoAlign, 4u);

  std::array<uint8_t, 16> id;
  // An ID of all 0xFF asks for the first target.
  id.fill(0xFF);
  uint8_t* pointer = id.data();
  uint64_t lun = 0;
  ASSERT_OK(protocol.GetNextTargetLun(&protocol, &pointer, &lun));
  // Only the first byte is written as the target number, and the others stay 0xFF.
  EXPECT_EQ(id[0], 0);
  EXPECT_EQ(id[1], 0xFF);
  EXPECT_EQ(lun, kBootLun);
  // The ID now holds the only target, so the same call reports the end of the list.
  EXPECT_STATUS(protocol.GetNextTargetLun(&protocol, &pointer, &lun), EFI_NOT_FOUND);
  // An ID that the enumeration never handed out is an error and not the end of the list.
  id[0] = 1;
  EXPECT_STATUS(protocol.GetNextTargetLun(&protocol, &pointer, &lun), EFI_INVALID_PARAMETER);

  id.fill(0xFF);
  ASSERT_OK(protocol.GetNextTarget(&protocol, &pointer));
  EXPECT_EQ(id[0], 0);
  EXPECT_STATUS(protocol.GetNextTarget(&protocol, &pointer), EFI_NOT_FOUND);
  EXPECT_STATUS(protocol.ResetChannel(&protocol), EFI_UNSUPPORTED);
  EXPECT_STATUS(protocol.ResetTargetLun(&protocol, id.data(), kBootLun), EFI_UNSUPPORTED);
}

TEST_F(PassThruTest, DevicePathNodeBothWays) {
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL& protocol = Protocol();
  std::array<uint8_t, 16> id{};
  EFI_DEVICE_PATH_PROTOCOL* node = nullptr;
  // The only LUN with a path is the boot LUN, so LUN 0 is not found even with the right target.
  EXPECT_STATUS(protocol.BuildDevicePath(&protocol, id.data(), 0, &node), EFI_NOT_FOUND);
  EXPECT_STATUS(protocol.BuildDevicePath(&protocol, id.data(), kBootLun, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_OK(protocol.BuildDevicePath(&protocol, id.data(), kBootLun, &node));
  const auto* iscsi = reinterpret_cast<const ISCSI_DEVICE_PATH*>(node);
  EXPECT_EQ(iscsi->Header.Type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ(iscsi->Header.SubType, MSG_ISCSI_DP);
  // 18 bytes of fixed fields, then the name and its terminator.
  EXPECT_EQ(iscsi->Header.Length, 19 + kTargetName.size());
  EXPECT_EQ(iscsi->LoginOption, kLoginOptionNoAuthentication);
  EXPECT_EQ(iscsi->Lun, kBootLun);
  EXPECT_EQ(iscsi->TargetPortalGroupTag, 1);
  // The name follows the fixed fields directly. Building the view from a bare pointer relies on
  // the terminator that the length above includes.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(iscsi + 1)), kTargetName);

  uint8_t* pointer = id.data();
  uint64_t lun = 0;
  ASSERT_OK(protocol.GetTargetLun(&protocol, node, &pointer, &lun));
  EXPECT_EQ(lun, kBootLun);
  EXPECT_EQ(id[0], 0);
  // The ID was all zero before the call, so the 0xFF shows that the whole ID is written and not
  // just its first byte.
  EXPECT_EQ(id[15], 0xFF);

  // A name that fills its node without a terminator is read within the node, and a different one is refused.
  std::vector<uint8_t> unterminated(reinterpret_cast<const uint8_t*>(node),
                                    reinterpret_cast<const uint8_t*>(node) + iscsi->Header.Length - 1);
  // The length field sits at offset 2 of the node and is set to match the copy, which is one byte
  // shorter.
  Store(MutableBytes(unterminated), 2, uint16_t(unterminated.size()));
  ASSERT_OK(protocol.GetTargetLun(&protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(unterminated.data()), &pointer,
                                  &lun));
  unterminated.back() = 'x';
  EXPECT_STATUS(protocol.GetTargetLun(&protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(unterminated.data()),
                                      &pointer, &lun),
                EFI_UNSUPPORTED);
  // A length of 18 covers the fixed fields only and leaves no room for a name.
  Store(MutableBytes(unterminated), 2, uint16_t(18));
  EXPECT_STATUS(protocol.GetTargetLun(&protocol, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(unterminated.data()),
                                      &pointer, &lun),
                EFI_UNSUPPORTED);
  // The node comes from the pool and belongs to the caller. It is released last because iscsi
  // points into it.
  PoolRelease(node);
}

TEST_F(PassThruTest, ChapLoginOptions) {
  const std::pair<uint8_t, uint16_t> cases[] = {{kChapOneWay, kLoginOptionOneWayChap},
                                                {kChapMutual, kLoginOptionMutualChap}};
  for (const auto& [type, option] : cases) {
    ScriptedTarget target;
    IscsiAttemptRecord attempt = TypicalAttempt();
    attempt.authentication_type = kAuthenticationChap;
    attempt.chap_type = type;
    // This session never logs in, so the login option must come from the attempt's settings and
    // not from a finished negotiation.
    IscsiSession session(target, attempt, kInitiatorName);
    IscsiPassThru pass_thru(session);
    std::array<uint8_t, 16> id{};
    EFI_DEVICE_PATH_PROTOCOL* node = nullptr;
    ASSERT_OK(pass_thru.Interface()->BuildDevicePath(pass_thru.Interface(), id.data(), kBootLun, &node));
    EXPECT_EQ(reinterpret_cast<const ISCSI_DEVICE_PATH*>(node)->LoginOption, option);
    PoolRelease(node);
  }
}

TEST_F(PassThruTest, RequestsAreRefusedForOtherTargetsOrWithoutACdb) {
  std::array<uint8_t, 16> id{1};
  std::vector<uint8_t> data(512);
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{};
  // The first byte of the ID is 1, which is not the session's target.
  EXPECT_STATUS(Protocol().PassThru(&Protocol(), id.data(), kBootLun, &packet, nullptr), EFI_INVALID_PARAMETER);
  id[0] = 0;
  // The target is right now, but the zeroed packet has no command block.
  EXPECT_STATUS(Protocol().PassThru(&Protocol(), id.data(), kBootLun, &packet, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(Protocol().PassThru(&Protocol(), id.data(), kBootLun, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A request refused for its arguments never reaches the session, so it must not set off a new
  // login.
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(PassThruTest, AFailedRequestReinstatesTheSessionOnce) {
  std::vector<uint8_t> data;
  // The target resets under the request: one new login, and the same bytes.
  target.intercept = [&](const Pdu& request) {
    // 0x01 is the op-code of a SCSI command. Login requests pass, or the reinstatement could not
    // succeed.
    if (request.Opcode() != 0x01) return false;
    target.intercept = nullptr;
    target.Reset();
    return true;
  };
  ASSERT_OK(ReadBlock(5, data));
  // Block 5 covers bytes 2560 to 3071 of the disk, so the data must come from the command sent
  // again.
  EXPECT_EQ(data, std::vector<uint8_t>(target.disk.begin() + 5 * 512, target.disk.begin() + 6 * 512));
  // SetUp's login and the reinstatement.
  EXPECT_EQ(Logins(), 2u);
  EXPECT_EQ(Session().State(), SessionState::kLoggedIn);
  // The new session starts its numbers again, and its first login response is not held to them.
  EXPECT_EQ(target.sent.back().Get32(24), 1u);

  // A timeout reinstates too.
  target.intercept = [&](const Pdu& request) {
    if (request.Opcode() != 0x01) return false;
    // The command is swallowed without an answer and the next one is served, so the first runs
    // into the packet's timeout.
    target.intercept = nullptr;
    return true;
  };
  ASSERT_OK(ReadBlock(6, data));
  EXPECT_EQ(Logins(), 3u);
}

TEST_F(PassThruTest, SomeFailuresAreReturnedAsTheyAre) {
  std::vector<uint8_t> data;
  // An overflow: the caller learns the length and nothing is run again past its buffer.
  target.intercept = [&](const Pdu& request) {
    if (request.Opcode() != 0x01) return false;
    Pdu response = target.ResponseTo(request, 0x21);
    // 0x80 is the final bit and 0x04 the overflow bit, which makes the count at offset 44 the
    // number of bytes that did not fit.
    response.header[1] = 0x84;
    response.Set32(24, target.NextStatSn());
    response.Set32(44, 4096);
    target.Reply(response);
    return true;
  };
  EXPECT_STATUS(ReadBlock(0, data), EFI_BAD_BUFFER_SIZE);
  // The 512 bytes asked for and the 4096 left over give 4608, the length the caller would need.
  EXPECT_EQ(packet_.InTransferLength, 512u + 4096u);
  EXPECT_EQ(Logins(), 1u);

  // A Data-In behind the expected one.
  target.intercept = [&](const Pdu& request) {
    if (request.Opcode() != 0x01) return false;
    Pdu data_in = target.ResponseTo(request, 0x25);
    // Offset 36 is the number of the data segment. The first expected is 0, and 0xFFFFFFFF counts
    // as the one before it, because the numbers wrap.
    data_in.Set32(36, 0xFFFFFFFF);
    target.Reply(data_in);
    return true;
  };
  EXPECT_STATUS(ReadBlock(0, data), EFI_NOT_READY);
  // The session is still usable after this failure, so it is returned without a new login.
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(PassThruTest, AFailedReinstatementLeavesTheSessionFailed) {
  std::vector<uint8_t> data;
  target.intercept = [&](const Pdu& request) {
    if (request.Opcode() != 0x01) return false;
    // The intercept stays in place here, so each command is met with a reset until the test clears
    // it.
    target.Reset();
    return true;
  };
  // SetUp has already connected, so this outcome goes to the reinstatement's connect. It is the
  // only one listed, and the connect after it succeeds.
  target.connect_outcomes = {EFI_ACCESS_DENIED};
  // The caller gets a device error for its request and not the status of the refused connect.
  EXPECT_STATUS(ReadBlock(0, data), EFI_DEVICE_ERROR);
  EXPECT_EQ(Session().State(), SessionState::kFailed);
  // The next request tries a reinstatement of its own.
  target.intercept = nullptr;
  // The request finds the session failed, logs in again and then reads.
  ASSERT_OK(ReadBlock(0, data));
  EXPECT_EQ(Session().State(), SessionState::kLoggedIn);
}

}  // namespace
}  // namespace lumvo::tests
