// A target that the tests script: a transport whose far end is an iSCSI target over a RAM disk, written from the
// standard, with a hook through which a test answers any PDU its own way, or not at all.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "network/iscsi/transport.h"
#include "tests/support/check.h"

namespace lumvo::tests {

// A PDU as it travels, with its fields by offset.
struct Pdu {
  std::array<uint8_t, 48> header{};
  std::vector<uint8_t> ahs;
  std::vector<uint8_t> data;

  uint8_t Opcode() const { return header[0] & 0x3F; }
  uint8_t Flags() const { return header[1]; }
  uint32_t Get32(size_t offset) const;
  void Set32(size_t offset, uint32_t value);
  uint16_t Get16(size_t offset) const;
  void Set16(size_t offset, uint16_t value);
  // The header's data length is set from the data; the segment is padded.
  std::vector<uint8_t> Wire() const;

  // The key=value pairs of a login text, in order.
  std::vector<std::pair<std::string, std::string>> Pairs() const;
  std::map<std::string, std::string> Keys() const;
  void SetKeys(const std::vector<std::pair<std::string, std::string>>& pairs);
};

struct ChapAccount {
  std::string name;
  std::string secret;
};

class ScriptedTarget : public network::iscsi::IscsiTransport {
 public:
  // What the target does; tests change it before the login.
  struct Settings {
    bool chap = false;
    uint32_t chap_algorithm = 5;          // What the target picks from the offer.
    ChapAccount incoming;                 // The initiator's account.
    std::optional<ChapAccount> outgoing;  // The target's own, for mutual CHAP.
    uint16_t portal_group_tag = 1;
    uint16_t tsih = 0x1234;
    std::vector<std::pair<std::string, std::string>> operational = {
        {"HeaderDigest", "None"},     {"DataDigest", "None"},         {"ErrorRecoveryLevel", "0"},
        {"InitialR2T", "No"},         {"ImmediateData", "Yes"},       {"MaxRecvDataSegmentLength", "8192"},
        {"MaxBurstLength", "262144"}, {"FirstBurstLength", "65536"},  {"MaxConnections", "1"},
        {"DataPDUInOrder", "Yes"},    {"DataSequenceInOrder", "Yes"}, {"DefaultTime2Wait", "2"},
        {"DefaultTime2Retain", "20"}, {"MaxOutstandingR2T", "1"},     {"TargetAlias", "scripted"},
    };
    uint32_t command_window = 16;
    uint32_t data_in_piece = 4096;  // Bytes of each Data-In PDU.
    uint32_t r2t_piece = 16384;     // Bytes each R2T asks for.
  };

  explicit ScriptedTarget(size_t blocks = 1024);

  Settings settings;
  std::vector<uint8_t> disk;  // 512-byte blocks.

  // Sees each PDU the initiator sends before the target does; true when the test has answered it (or chosen not to).
  std::function<bool(const Pdu&)> intercept;

  // What the initiator sent, in order, over every connection.
  std::vector<Pdu> sent;
  std::vector<network::iscsi::IscsiPortal> connects;
  std::vector<EFI_STATUS> connect_outcomes;  // Taken in order; success once they run out.
  std::map<std::string, std::vector<uint8_t>> host_names;
  size_t disconnects = 0;

  // Queues a PDU, or raw bytes, for the initiator to receive.
  void Reply(const Pdu& pdu);
  void ReplyBytes(const std::vector<uint8_t>& bytes);
  // Ends the stream: receives then fail, as after a reset.
  void Reset() { reset_ = true; }

  // The response that the target gives a request: StatSN, the window and the task tag filled in.
  Pdu ResponseTo(const Pdu& request, uint8_t opcode);
  // A Login Response to the request, with its ISID and the next StatSN.
  Pdu LoginResponseTo(const Pdu& request);
  uint32_t NextStatSn() { return stat_sn_++; }
  uint32_t StatSn() const { return stat_sn_; }

  uint64_t Now() override { return now_; }
  Result<void> Connect(const network::iscsi::IscsiPortal& portal, uint64_t timeout) override;
  Result<void> Send(std::span<const Bytes> pieces) override;
  Result<void> Receive(MutableBytes bytes, uint64_t deadline) override;
  void Disconnect() override;
  Result<void> LookUpHostName(std::string_view name, bool ipv6, MutableBytes address) override;

 private:
  void Answer(const Pdu& request);
  void AnswerLogin(const Pdu& request);
  void AnswerCommand(const Pdu& request);
  void AnswerDataOut(const Pdu& request);
  void SendDataIn(const Pdu& request, uint64_t offset, uint32_t length);
  void Respond(const Pdu& request, uint8_t status, const std::vector<uint8_t>& sense = {});
  void RequestData(const Pdu& request, uint32_t from);

  uint64_t now_ = 1;
  bool reset_ = false;
  std::vector<uint8_t> outgoing_;
  std::deque<uint8_t> incoming_;
  uint32_t stat_sn_ = 0x100;
  uint32_t exp_cmd_sn_ = 1;
  // The login.
  int chap_step_ = 0;
  uint8_t chap_identifier_ = 0;
  std::vector<uint8_t> chap_challenge_;
  // The write in progress.
  struct Write {
    uint32_t task_tag;
    uint64_t offset;
    uint32_t length;
    uint32_t received;
    uint32_t requested;
    uint32_t r2t_sn;
    Pdu command;
  };
  std::optional<Write> write_;
  uint32_t next_transfer_tag_ = 0x500;
};

// The CHAP digest of identifier, secret and challenge, as the target computes it.
std::vector<uint8_t> ChapDigest(uint32_t algorithm, uint8_t identifier, std::string_view secret,
                                const std::vector<uint8_t>& challenge);
std::string HexValue(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FromHexValue(std::string_view text);

}  // namespace lumvo::tests
