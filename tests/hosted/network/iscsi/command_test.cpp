// SCSI commands on a logged-in session: reads through Data-In, writes through immediate, unsolicited and requested
// data, residuals and sense, and targets that answer with numbers that would send data outside the caller's buffers.
#include "tests/hosted/network/iscsi/session_fixture.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

constexpr std::array<uint8_t, 8> kLun = {0, 1, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kBlock = 512;
// Bytes either side of a buffer that no reply may touch.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xEE;

// A READ (10) or WRITE (10) of blocks, with its buffer between guards.
struct Request {
  std::array<uint8_t, 10> cdb{};
  std::vector<uint8_t> buffer;
  std::array<uint8_t, 32> sense{};
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{};

  Request(uint8_t operation, uint32_t block, uint16_t count, uint32_t length, uint8_t direction)
      : cdb{operation,      0, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
            uint8_t(block), 0, uint8_t(count >> 8),  uint8_t(count),       0},
        buffer(length + 2 * kGuard, kGuardByte) {
    packet.Timeout = 10 * kSecond;
    packet.Cdb = cdb.data();
    packet.CdbLength = uint8_t(cdb.size());
    packet.DataDirection = direction;
    packet.SenseData = sense.data();
    packet.SenseDataLength = 18;
    if (direction == EFI_EXT_SCSI_DATA_DIRECTION_READ) {
      packet.InDataBuffer = Data();
      packet.InTransferLength = length;
    } else {
      packet.OutDataBuffer = Data();
      packet.OutTransferLength = length;
    }
  }
  uint8_t* Data() { return buffer.data() + kGuard; }
  std::vector<uint8_t> Bytes(size_t length) const {
    return {buffer.begin() + kGuard, buffer.begin() + ptrdiff_t(kGuard + length)};
  }
  bool GuardsIntact(size_t length) const {
    const auto intact = [](auto first, auto last) {
      return std::all_of(first, last, [](uint8_t b) { return b == kGuardByte; });
    };
    return intact(buffer.begin(), buffer.begin() + kGuard) &&
           intact(buffer.begin() + ptrdiff_t(kGuard + length), buffer.end());
  }
};

Request Read(uint32_t block, uint16_t count, uint32_t length = 0) {
  return Request(0x28, block, count, length != 0 ? length : count * kBlock, EFI_EXT_SCSI_DATA_DIRECTION_READ);
}
Request Write(uint32_t block, uint16_t count) {
  return Request(0x2A, block, count, count * kBlock, EFI_EXT_SCSI_DATA_DIRECTION_WRITE);
}

std::vector<uint8_t> DiskBytes(const ScriptedTarget& target, uint32_t block, size_t length) {
  return {target.disk.begin() + block * kBlock, target.disk.begin() + ptrdiff_t(block * kBlock + length)};
}

class CommandTest : public SessionTest {
 protected:
  void SetUp() override { ASSERT_OK(Session().RunIscsiLogin()); }

  std::vector<Pdu> Sent(uint8_t opcode) const {
    std::vector<Pdu> pdus;
    for (const Pdu& pdu : target.sent) {
      if (pdu.Opcode() == opcode) pdus.push_back(pdu);
    }
    return pdus;
  }
};

TEST_F(CommandTest, ReadsLandInTheCallersBuffer) {
  Request read = Read(3, 128);
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, read.packet));
  EXPECT_EQ(read.Bytes(128 * kBlock), DiskBytes(target, 3, 128 * kBlock));
  EXPECT_TRUE(read.GuardsIntact(128 * kBlock));
  EXPECT_EQ(read.packet.InTransferLength, 128 * kBlock);
  EXPECT_EQ(read.packet.TargetStatus, EFI_EXT_SCSI_STATUS_TARGET_GOOD);
  const Pdu command = Sent(0x01).back();
  EXPECT_EQ(command.Flags(), 0x80 | 0x40 | 0x01);
  EXPECT_EQ(command.Get32(20), 128 * kBlock);
  EXPECT_EQ(ToVector(BytesAt(&command.header[8], 8)), ToVector(kLun));
  EXPECT_EQ(ToVector(BytesAt(&command.header[42], 6)), std::vector<uint8_t>(6, 0));  // The CDB's tail.
  EXPECT_TRUE(command.data.empty());

  // Each command takes the next task tag and CmdSN.
  Request again = Read(0, 1);
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, again.packet));
  EXPECT_EQ(Sent(0x01).back().Get32(16), command.Get32(16) + 1);
  EXPECT_EQ(Sent(0x01).back().Get32(24), command.Get32(24) + 1);
}

TEST_F(CommandTest, WritesSendImmediateUnsolicitedAndRequestedData) {
  // 128 KiB with a target segment of 8 KiB: 8 KiB immediate, unsolicited Data-Out to 64 KiB, the rest on R2Ts.
  Request write = Write(2, 256);
  for (size_t index = 0; index < 256 * kBlock; ++index) write.Data()[index] = uint8_t(index * 31 + 5);
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, write.packet));
  EXPECT_EQ(DiskBytes(target, 2, 256 * kBlock), write.Bytes(256 * kBlock));

  const Pdu command = Sent(0x01).back();
  EXPECT_EQ(command.data.size(), 8192u);
  EXPECT_EQ(command.Flags() & 0x80, 0);
  EXPECT_EQ(command.Flags() & 0x60, 0x20);
  const std::vector<Pdu> data_out = Sent(0x05);
  size_t unsolicited = 0;
  for (const Pdu& pdu : data_out) {
    EXPECT_LE(pdu.data.size(), 8192u);
    if (pdu.Get32(20) != 0xFFFFFFFF) continue;
    ++unsolicited;
    EXPECT_EQ(pdu.Get32(36), unsolicited - 1);
    EXPECT_EQ(pdu.Flags() & 0x80, pdu.Get32(40) + pdu.data.size() == 65536 ? 0x80 : 0);
  }
  EXPECT_EQ(unsolicited, 7u);
  EXPECT_EQ(data_out.size(), 7u + (131072 - 65536) / 8192);
}

TEST_F(CommandTest, SenseIsCopiedWithinAllLimits) {
  Request unknown = Read(0, 1);
  unknown.cdb[0] = 0x99;
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, unknown.packet));
  EXPECT_EQ(unknown.packet.TargetStatus, EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION);
  EXPECT_EQ(unknown.packet.SenseDataLength, 18);
  EXPECT_EQ(unknown.sense[2], 0x05);
  EXPECT_EQ(unknown.sense[12], 0x20);

  Request short_sense = Read(0, 1);
  short_sense.cdb[0] = 0x99;
  short_sense.packet.SenseDataLength = 10;
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, short_sense.packet));
  EXPECT_EQ(short_sense.packet.SenseDataLength, 10);
  EXPECT_EQ(short_sense.sense[12], 0);
}

TEST_F(CommandTest, UnderflowShortensTheTransfer) {
  Request read = Read(0, 2, 4 * kBlock);
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, read.packet));
  EXPECT_EQ(read.packet.InTransferLength, 2 * kBlock);
  EXPECT_EQ(read.Bytes(2 * kBlock), DiskBytes(target, 0, 2 * kBlock));
}

// Answers the next command with the PDUs that make reply builds, in place of the target's own.
void AnswerNextCommand(ScriptedTarget& target, std::function<void(const Pdu&)> reply) {
  target.intercept = [&target, reply](const Pdu& request) {
    if (request.Opcode() != 0x01) return false;
    reply(request);
    target.intercept = nullptr;
    return true;
  };
}

Pdu DataIn(ScriptedTarget& target, const Pdu& request, uint32_t offset, uint32_t length, uint8_t flags = 0,
           uint32_t data_sn = 0) {
  Pdu data_in = target.ResponseTo(request, 0x25);
  data_in.header[1] = flags;
  data_in.Set32(36, data_sn);
  data_in.Set32(40, offset);
  data_in.data.assign(length, 0xA5);
  if (flags & 0x01) data_in.Set32(24, target.NextStatSn());
  return data_in;
}

Pdu Response(ScriptedTarget& target, const Pdu& request, uint8_t flags = 0x80, uint32_t residual = 0) {
  Pdu response = target.ResponseTo(request, 0x21);
  response.header[1] = flags;
  response.Set32(24, target.NextStatSn());
  response.Set32(44, residual);
  return response;
}

TEST_F(CommandTest, HostileReadReplies) {
  struct Case {
    const char* name;
    std::function<void(ScriptedTarget&, const Pdu&)> reply;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"data past the buffer", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 1000, 100, 0x81)); },
       EFI_PROTOCOL_ERROR},
      {"offset that wraps", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 0xFFFFFFF0, 32, 0x81)); },
       EFI_PROTOCOL_ERROR},
      {"underflow above the length",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu data_in = DataIn(t, r, 0, 1024, 0x83);
         data_in.Set32(44, 1025);
         t.Reply(data_in);
       },
       EFI_PROTOCOL_ERROR},
      {"overflow and underflow", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 0, 1024, 0x87)); },
       EFI_PROTOCOL_ERROR},
      {"status without final", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 0, 1024, 0x01)); },
       EFI_PROTOCOL_ERROR},
      {"data sequence behind", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 0, 512, 0, 0xFFFFFFFF)); },
       EFI_NOT_READY},
      {"data sequence ahead", [](ScriptedTarget& t, const Pdu& r) { t.Reply(DataIn(t, r, 0, 512, 0, 1)); },
       EFI_PROTOCOL_ERROR},
      {"another task's data",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu data_in = DataIn(t, r, 0, 512, 0x81);
         data_in.Set32(16, 77);
         t.Reply(data_in);
       },
       EFI_PROTOCOL_ERROR},
      {"overflow past 32 bits", [](ScriptedTarget& t, const Pdu& r) { t.Reply(Response(t, r, 0x84, 0xFFFFFFFF)); },
       EFI_PROTOCOL_ERROR},
      {"response underflow above the length",
       [](ScriptedTarget& t, const Pdu& r) { t.Reply(Response(t, r, 0x82, 1025)); }, EFI_PROTOCOL_ERROR},
      {"sound residual, broken sense",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu response = Response(t, r, 0x82, 512);
         response.data = {0};
         t.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"target failure",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu response = Response(t, r);
         response.header[2] = 1;
         t.Reply(response);
       },
       EFI_DEVICE_ERROR},
      {"sense segment of one byte",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu response = Response(t, r);
         response.header[3] = 2;
         response.data = {0};
         t.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"status behind",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu response = Response(t, r);
         response.Set32(24, t.StatSn() - 5);
         t.Reply(response);
       },
       EFI_NOT_READY},
      {"NOP-In out of sequence",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu nop = t.ResponseTo(r, 0x20);
         nop.Set32(16, 0xFFFFFFFF);
         nop.Set32(24, t.StatSn() + 1);
         t.Reply(nop);
       },
       EFI_PROTOCOL_ERROR},
      {"reject", [](ScriptedTarget& t, const Pdu& r) { t.Reply(t.ResponseTo(r, 0x3F)); }, EFI_PROTOCOL_ERROR},
      {"asynchronous message", [](ScriptedTarget& t, const Pdu& r) { t.Reply(t.ResponseTo(r, 0x32)); },
       EFI_PROTOCOL_ERROR},
      {"R2T for a read",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu r2t = t.ResponseTo(r, 0x31);
         r2t.Set32(24, t.StatSn());
         r2t.Set32(44, 512);
         t.Reply(r2t);
       },
       EFI_PROTOCOL_ERROR},
      {"additional header",
       [](ScriptedTarget& t, const Pdu& r) {
         Pdu response = Response(t, r);
         response.ahs.assign(8, 0);
         t.Reply(response);
       },
       EFI_PROTOCOL_ERROR},
      {"reset in mid-data",
       [](ScriptedTarget& t, const Pdu& r) {
         std::vector<uint8_t> wire = DataIn(t, r, 0, 1024, 0x81).Wire();
         wire.resize(300);
         t.ReplyBytes(wire);
         t.Reset();
       },
       EFI_ABORTED},
      {"stall", [](ScriptedTarget&, const Pdu&) {}, EFI_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTarget target;
    IscsiSession session(target, TypicalAttempt(), kInitiatorName);
    ASSERT_OK(session.RunIscsiLogin());
    AnswerNextCommand(target, [&](const Pdu& request) { c.reply(target, request); });
    Request read = Read(0, 2);
    const uint64_t start = target.Now();
    EXPECT_STATUS(session.RunScsiCommandOnSession(kLun, read.packet), c.status);
    EXPECT_TRUE(read.GuardsIntact(2 * kBlock));
    if (c.status == EFI_PROTOCOL_ERROR) EXPECT_EQ(read.packet.InTransferLength, 2 * kBlock);
    if (c.status == EFI_TIMEOUT) EXPECT_EQ(target.Now() - start, 4 * read.packet.Timeout);
  }
}

TEST_F(CommandTest, SenseLongerThanItsSegmentIsCut) {
  AnswerNextCommand(target, [&](const Pdu& request) {
    Pdu response = Response(target, request);
    response.header[3] = 2;
    response.data = {0, 100, 0x70, 0, 0x06};
    target.Reply(response);
  });
  Request read = Read(0, 1);
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, read.packet));
  EXPECT_EQ(read.packet.SenseDataLength, 3);
  EXPECT_EQ(read.sense[2], 0x06);
}

TEST_F(CommandTest, OverflowReportsTheLengthTheTargetHad) {
  AnswerNextCommand(target, [&](const Pdu& request) { target.Reply(Response(target, request, 0x84, 512)); });
  Request read = Read(0, 1);
  EXPECT_STATUS(Session().RunScsiCommandOnSession(kLun, read.packet), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(read.packet.InTransferLength, 1024u);
}

TEST_F(CommandTest, HostileWriteReplies) {
  struct Case {
    const char* name;
    uint32_t offset;
    uint32_t length;
  };
  const Case cases[] = {
      {"nothing asked for", 0, 0},
      {"past the buffer", 1024, 1},
      {"offset that wraps", 0xFFFFFF00, 0x200},
      {"above the burst", 0, 262145},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTarget target;
    IscsiSession session(target, TypicalAttempt(), kInitiatorName);
    ASSERT_OK(session.RunIscsiLogin());
    AnswerNextCommand(target, [&](const Pdu& request) {
      Pdu r2t = target.ResponseTo(request, 0x31);
      r2t.Set32(20, 9);
      r2t.Set32(24, target.StatSn());
      r2t.Set32(40, c.offset);
      r2t.Set32(44, c.length);
      target.Reply(r2t);
    });
    Request write = Write(0, 2);
    write.packet.OutTransferLength = c.length > 1024 ? 300000 : 1024;
    std::vector<uint8_t> large(300000);
    if (c.length > 1024) write.packet.OutDataBuffer = large.data();
    EXPECT_STATUS(session.RunScsiCommandOnSession(kLun, write.packet), EFI_PROTOCOL_ERROR);
  }
}

TEST(IscsiCommandWindow, AClosedWindowSendsNothing) {
  Machine machine;
  ScriptedTarget target;
  target.settings.command_window = 1;
  IscsiSession session(target, TypicalAttempt(), kInitiatorName);
  ASSERT_OK(session.RunIscsiLogin());
  AnswerNextCommand(target, [&](const Pdu& request) {
    Pdu response = Response(target, request);
    response.Set32(28, request.Get32(24) + 1);
    response.Set32(32, request.Get32(24));  // MaxCmdSN = ExpCmdSN - 1: the window is closed.
    target.Reply(response);
  });
  Request first = Read(0, 1);
  ASSERT_OK(session.RunScsiCommandOnSession(kLun, first.packet));
  const size_t sent = target.sent.size();
  Request second = Read(0, 1);
  EXPECT_STATUS(session.RunScsiCommandOnSession(kLun, second.packet), EFI_NOT_READY);
  EXPECT_EQ(target.sent.size(), sent);
}

TEST_F(CommandTest, LongAndBidirectionalCommandsCarryTheirHeaders) {
  std::array<uint8_t, 32> cdb{0x7F};
  for (size_t index = 1; index < cdb.size(); ++index) cdb[index] = uint8_t(index);
  std::vector<uint8_t> in(512), out(512, 1);
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{.Timeout = 0,
                                                    .InDataBuffer = in.data(),
                                                    .OutDataBuffer = out.data(),
                                                    .SenseData = nullptr,
                                                    .Cdb = cdb.data(),
                                                    .InTransferLength = 512,
                                                    .OutTransferLength = 512,
                                                    .CdbLength = 32,
                                                    .DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL,
                                                    .HostAdapterStatus = 0,
                                                    .TargetStatus = 0,
                                                    .SenseDataLength = 0};
  AnswerNextCommand(target, [&](const Pdu& request) { target.Reply(Response(target, request)); });
  ASSERT_OK(Session().RunScsiCommandOnSession(kLun, packet));
  const Pdu command = Sent(0x01).back();
  EXPECT_EQ(command.Flags() & 0x60, 0x60);
  EXPECT_EQ(command.ahs, (std::vector<uint8_t>{0,  5,  2,  0,  0,  0,  2,  0,  0,  17, 1,  0,  16, 17,
                                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(command.data, out);
}

}  // namespace
}  // namespace lumvo::tests
