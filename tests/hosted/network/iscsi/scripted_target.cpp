// The scripted target: PDUs cut from what the initiator sends, answered from a RAM disk.
#include "tests/hosted/network/iscsi/scripted_target.h"

#include <algorithm>

#include "base/crypto/crypto.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// Plays the far end of an iSCSI connection in memory: what the initiator sends is cut into PDUs,
// and the answers wait in a queue until it receives them. Send records each PDU and offers it to
// the test's hook, and Answer then picks a handler by opcode. The handlers build on ResponseTo,
// read or write the RAM disk and append wire bytes to incoming_, which Receive drains. Connect
// clears the buffers, the CHAP step and the write in progress, but the sequence numbers run on.
// Time moves only when a connect or a receive times out.
constexpr size_t kBlockSize = 512;
constexpr uint8_t kFinal = 0x80;
constexpr uint8_t kTransit = 0x80;

uint32_t BigEndian32(const uint8_t* bytes) {
  // The top byte must be widened before the shift: as an int, 0x80 shifted by 24 would reach the
  // sign bit.
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

uint32_t Pdu::Get32(size_t offset) const { return BigEndian32(&header[offset]); }
void Pdu::Set32(size_t offset, uint32_t value) {
  for (size_t index = 0; index < 4; ++index) header[offset + index] = uint8_t(value >> (24 - 8 * index));
}
uint16_t Pdu::Get16(size_t offset) const { return uint16_t(header[offset] << 8 | header[offset + 1]); }
void Pdu::Set16(size_t offset, uint16_t value) {
  header[offset] = uint8_t(value >> 8);
  header[offset + 1] = uint8_t(value);
}

std::vector<uint8_t> Pdu::Wire() const {
  std::vector<uint8_t> wire(header.begin(), header.end());
  // Byte 4 counts the AHS in four-byte words, so ahs must hold a multiple of four bytes. Bytes 5
  // to 7 hold the data length without its padding. All four overwrite what a test put there, so a
  // PDU with a false length has to go through ReplyBytes.
  wire[4] = uint8_t(ahs.size() / 4);
  wire[5] = uint8_t(data.size() >> 16);
  wire[6] = uint8_t(data.size() >> 8);
  wire[7] = uint8_t(data.size());
  wire.insert(wire.end(), ahs.begin(), ahs.end());
  wire.insert(wire.end(), data.begin(), data.end());
  // The outer modulo turns a pad of 4 into none: 5 data bytes get 3 zeros, 8 get 0.
  wire.resize(wire.size() + (4 - data.size() % 4) % 4);
  return wire;
}

std::vector<std::pair<std::string, std::string>> Pdu::Pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string text(data.begin(), data.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    // The last pair may lack its closing NUL; it then runs to the end of the data.
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t equals = pair.find('=');
    // A pair without '=' becomes a key with an empty value. Only the first '=' divides, so a value
    // may contain more of them.
    pairs.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
    start = end + 1;
  }
  return pairs;
}

std::map<std::string, std::string> Pdu::Keys() const {
  std::map<std::string, std::string> keys;
  // emplace keeps the first value of a repeated key; a test that looks for duplicates needs Pairs.
  for (const auto& [key, value] : Pairs()) keys.emplace(key, value);
  return keys;
}

void Pdu::SetKeys(const std::vector<std::pair<std::string, std::string>>& pairs) {
  data.clear();
  for (const auto& [key, value] : pairs) {
    data.insert(data.end(), key.begin(), key.end());
    data.push_back('=');
    data.insert(data.end(), value.begin(), value.end());
    data.push_back(0);
  }
}

// Algorithm 7 selects SHA-256 and every other number MD5. The order in which the three parts are
// fed is part of the protocol: both ends must hash identifier, secret and challenge in this
// sequence to agree.
std::vector<uint8_t> ChapDigest(uint32_t algorithm, uint8_t identifier, std::string_view secret,
                                const std::vector<uint8_t>& challenge) {
  const bool sha256 = algorithm == 7;
  std::vector<uint8_t> state(sha256 ? crypto::Sha256StateSize() : crypto::Md5StateSize());
  std::vector<uint8_t> digest(sha256 ? crypto::kSha256DigestSize : crypto::kMd5DigestSize);
  const auto feed = sha256 ? crypto::FeedSha256 : crypto::FeedMd5;
  Must((sha256 ? crypto::StartSha256 : crypto::StartMd5)(state));
  Must(feed(state, BytesOf(identifier)));
  Must(feed(state, BytesOf(secret)));
  Must(feed(state, challenge));
  Must((sha256 ? crypto::FinishSha256 : crypto::FinishMd5)(state, digest));
  return digest;
}

std::string HexValue(const std::vector<uint8_t>& bytes) {
  std::string text = "0x";
  for (const uint8_t byte : bytes) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 0xF];
  }
  return text;
}

std::vector<uint8_t> FromHexValue(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  return BytesOfHex(text);
}

ScriptedTarget::ScriptedTarget(size_t blocks) : disk(blocks * kBlockSize) {
  // The second term tells the blocks apart. index * 7 alone repeats every 256 bytes, so all blocks
  // would look the same; with it block 0 starts with 0 and block 1 with 1, and a read from the
  // wrong block shows.
  for (size_t index = 0; index < disk.size(); ++index) disk[index] = uint8_t(index * 7 + index / kBlockSize);
}

void ScriptedTarget::Reply(const Pdu& pdu) { ReplyBytes(pdu.Wire()); }

void ScriptedTarget::ReplyBytes(const std::vector<uint8_t>& bytes) {
  incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
}

// Copies the task tag at offset 16, by which the initiator matches answers to requests, and fills
// in the command window. With exp_cmd_sn_ at 6 and a window of 16, the last command number allowed
// is 21. StatSN at offset 24 stays zero here, because only some callers may use up a number.
Pdu ScriptedTarget::ResponseTo(const Pdu& request, uint8_t opcode) {
  Pdu response;
  response.header[0] = opcode;
  std::copy_n(&request.header[16], 4, &response.header[16]);
  response.Set32(28, exp_cmd_sn_);
  response.Set32(32, exp_cmd_sn_ + settings.command_window - 1);
  return response;
}

Pdu ScriptedTarget::LoginResponseTo(const Pdu& request) {
  Pdu response = ResponseTo(request, 0x23);
  std::copy_n(&request.header[8], 6, &response.header[8]);
  response.Set32(24, NextStatSn());
  return response;
}

Result<void> ScriptedTarget::Connect(const IscsiPortal& portal, uint64_t timeout) {
  connects.push_back(portal);
  // Disconnect leaves reset_ set, so a new connection has to clear it before Send works again.
  // Bytes left from the old connection would otherwise be read as part of the new stream.
  reset_ = false;
  outgoing_.clear();
  incoming_.clear();
  chap_step_ = 0;
  write_.reset();
  if (connect_outcomes.empty()) return {};
  const EFI_STATUS outcome = connect_outcomes.front();
  connect_outcomes.erase(connect_outcomes.begin());
  // A connect that times out costs its whole timeout on the scripted clock, so deadlines computed
  // from Now see the time pass.
  if (outcome == EFI_TIMEOUT) now_ += timeout;
  return outcome;
}

void ScriptedTarget::Disconnect() {
  ++disconnects;
  reset_ = true;
}

Result<void> ScriptedTarget::LookUpHostName(std::string_view name, bool /*ipv6*/, MutableBytes address) {
  const auto found = host_names.find(std::string(name));
  if (found == host_names.end()) return EFI_NOT_FOUND;
  std::copy(found->second.begin(), found->second.end(), address.begin());
  return {};
}

Result<void> ScriptedTarget::Send(std::span<const Bytes> pieces) {
  if (reset_) return EFI_ABORTED;
  for (const Bytes piece : pieces) outgoing_.insert(outgoing_.end(), piece.begin(), piece.end());
  // One call may carry part of a PDU or several. The loop takes out each whole one and leaves the
  // rest in outgoing_ for the next call; 48 bytes is the fixed header, which must be there before
  // the lengths can be read.
  while (outgoing_.size() >= 48) {
    const size_t ahs = size_t{outgoing_[4]} * 4;
    const size_t length = size_t{outgoing_[5]} << 16 | size_t{outgoing_[6]} << 8 | outgoing_[7];
    const size_t total = 48 + ahs + length + (4 - length % 4) % 4;
    if (outgoing_.size() < total) break;
    Pdu pdu;
    std::copy_n(outgoing_.begin(), 48, pdu.header.begin());
    pdu.ahs.assign(outgoing_.begin() + 48, outgoing_.begin() + 48 + ptrdiff_t(ahs));
    pdu.data.assign(outgoing_.begin() + 48 + ptrdiff_t(ahs), outgoing_.begin() + 48 + ptrdiff_t(ahs + length));
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + ptrdiff_t(total));
    // The record is made before the hook runs, so sent also lists the PDUs that a test answers
    // itself.
    sent.push_back(pdu);
    if (!intercept || !intercept(pdu)) Answer(pdu);
  }
  return {};
}

// A target that says nothing more has stalled: the deadline passes at once, or, without one, the wait would never end,
// which a test takes for a reset.
Result<void> ScriptedTarget::Receive(MutableBytes bytes, uint64_t deadline) {
  // Replies queued before a reset are still delivered; the failure shows once they run out. The
  // second condition matters for an empty read, which would otherwise succeed after a reset.
  if (incoming_.size() >= bytes.size() && !(reset_ && incoming_.empty())) {
    std::copy_n(incoming_.begin(), bytes.size(), bytes.begin());
    incoming_.erase(incoming_.begin(), incoming_.begin() + ptrdiff_t(bytes.size()));
    return {};
  }
  incoming_.clear();
  if (reset_ || deadline == kNoDeadline) return EFI_ABORTED;
  now_ = std::max(now_, deadline);
  return EFI_TIMEOUT;
}

void ScriptedTarget::Answer(const Pdu& request) {
  switch (request.Opcode()) {
    case 0x03: return AnswerLogin(request);
    case 0x01: return AnswerCommand(request);
    case 0x05: return AnswerDataOut(request);
    default: return;
  }
}

void ScriptedTarget::AnswerLogin(const Pdu& request) {
  // The flags hold the current stage in bits 2 and 3 and the next in bits 0 and 1: 0x81 asks to go
  // from stage 0 to 1, and 0x87 from stage 1 to 3.
  const uint8_t stage = request.Flags() >> 2 & 3;
  const uint8_t next = request.Flags() & 3;
  const bool transit = (request.Flags() & kTransit) != 0;
  const auto keys = request.Keys();
  Pdu response = LoginResponseTo(request);
  std::vector<std::pair<std::string, std::string>> reply;
  bool moves = transit;
  const auto refuse = [&] {
    response.header[36] = 2;  // Initiator error: authentication failed.
    response.header[37] = 1;
    response.header[1] = uint8_t(stage << 2);
    Reply(response);
  };
  if (stage == 0) {
    if (!settings.chap) {
      reply = {{"TargetPortalGroupTag", std::to_string(settings.portal_group_tag)}, {"AuthMethod", "None"}};
    } else if (chap_step_ == 0) {
      reply = {{"TargetPortalGroupTag", std::to_string(settings.portal_group_tag)}, {"AuthMethod", "CHAP"}};
      chap_step_ = 1;
      // The target holds the login in the security stage until the CHAP answer has been checked,
      // even if the initiator asked to move on.
      moves = false;
    } else if (chap_step_ == 1) {
      const std::string offer = keys.contains("CHAP_A") ? keys.at("CHAP_A") : "";
      if (offer.find(std::to_string(settings.chap_algorithm)) == std::string::npos) return refuse();
      chap_identifier_ = 0x5A;
      chap_challenge_.assign(16, 0);
      // Identifier and challenge are fixed, so a login gives the same digests on every run.
      for (size_t index = 0; index < chap_challenge_.size(); ++index) chap_challenge_[index] = uint8_t(index * 13 + 1);
      reply = {{"CHAP_A", std::to_string(settings.chap_algorithm)},
               {"CHAP_I", std::to_string(chap_identifier_)},
               {"CHAP_C", HexValue(chap_challenge_)}};
      chap_step_ = 2;
      moves = false;
    } else {
      const std::vector<uint8_t> expected =
          ChapDigest(settings.chap_algorithm, chap_identifier_, settings.incoming.secret, chap_challenge_);
      if (!keys.contains("CHAP_N") || keys.at("CHAP_N") != settings.incoming.name || !keys.contains("CHAP_R") ||
          FromHexValue(keys.at("CHAP_R")) != expected) {
        return refuse();
      }
      // A challenge from the initiator asks for mutual CHAP. The target answers it with its own
      // account, over the identifier and challenge just received, and refuses when it has no such
      // account.
      if (keys.contains("CHAP_C")) {
        if (!settings.outgoing) return refuse();
        const auto identifier = uint8_t(std::stoul(keys.at("CHAP_I")));
        reply = {{"CHAP_N", settings.outgoing->name},
                 {"CHAP_R", HexValue(ChapDigest(settings.chap_algorithm, identifier, settings.outgoing->secret,
                                                FromHexValue(keys.at("CHAP_C"))))}};
      }
    }
  } else {
    reply = settings.operational;
  }
  response.header[1] = uint8_t((moves ? kTransit | next : 0) | stage << 2);
  // The session handle is given only with the step into stage 3, the full feature phase; earlier
  // responses carry zero there.
  if (moves && next == 3) response.Set16(14, settings.tsih);
  response.SetKeys(reply);
  Reply(response);
}

void ScriptedTarget::AnswerCommand(const Pdu& request) {
  // The next command expected follows the number just received, so the window in every later
  // response moves along with the initiator.
  exp_cmd_sn_ = request.Get32(24) + 1;
  const uint8_t* cdb = &request.header[32];
  const uint64_t block = BigEndian32(cdb + 2);
  const uint32_t count = uint32_t(cdb[7] << 8 | cdb[8]);
  const uint32_t expected = request.Get32(20);
  // block is 64 bits wide, so the sum cannot wrap for a block number near the top of the 32-bit
  // range.
  const bool inside = (block + count) * kBlockSize <= disk.size();
  switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
      return Respond(request, 0);
    case 0x28:  // READ (10)
      if (!inside) break;
      return SendDataIn(request, block * kBlockSize, std::min(count * uint32_t(kBlockSize), expected));
    case 0x2A: {  // WRITE (10)
      if (!inside) break;
      const uint32_t length = std::min(count * uint32_t(kBlockSize), expected);
      // The command is kept whole because the final response and each R2T are built from it, long
      // after this call. Offsets in the Data-Out PDUs count from the start of the write, not of
      // the disk.
      write_ = Write{request.Get32(16), block * kBlockSize, length, 0, 0, 0, request};
      std::copy_n(request.data.begin(), std::min<size_t>(request.data.size(), length),
                  disk.begin() + ptrdiff_t(write_->offset));
      write_->received = uint32_t(request.data.size());
      // Unsolicited Data-Out follow a command without F.
      if ((request.Flags() & kFinal) == 0) return;
      if (write_->received >= length) return Respond(request, 0);
      // Immediate data did not cover the write, so the target asks for the rest. A 65536-byte
      // write with 8192 bytes immediate gets R2Ts from 8192, 24576, 40960 and 57344, the last for
      // 8192 bytes only.
      return RequestData(request, write_->received);
    }
    default: break;
  }
  // CHECK CONDITION, ILLEGAL REQUEST.
  Respond(request, 2, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0});
}

void ScriptedTarget::AnswerDataOut(const Pdu& request) {
  // Data for a task other than the latest write is dropped without an answer.
  if (!write_ || request.Get32(16) != write_->task_tag) return;
  const uint32_t offset = request.Get32(40);
  if (offset + request.data.size() > write_->length) return;
  std::copy(request.data.begin(), request.data.end(), disk.begin() + ptrdiff_t(write_->offset + offset));
  write_->received += uint32_t(request.data.size());
  // F closes a burst, not the whole write. Only then does the target count what has arrived and
  // either finish or ask for more; received serves as the next offset, which relies on data sent
  // in order.
  if ((request.Flags() & kFinal) == 0) return;
  if (write_->received >= write_->length) return Respond(write_->command, 0);
  RequestData(write_->command, write_->received);
}

void ScriptedTarget::RequestData(const Pdu& request, uint32_t from) {
  Pdu r2t = ResponseTo(request, 0x31);
  r2t.header[1] = kFinal;
  std::copy_n(&request.header[8], 8, &r2t.header[8]);
  r2t.Set32(20, next_transfer_tag_++);
  // An R2T shows the current StatSN without using it up; NextStatSn here would leave a gap before
  // the response.
  r2t.Set32(24, stat_sn_);
  r2t.Set32(36, write_->r2t_sn++);
  r2t.Set32(40, from);
  r2t.Set32(44, std::min(settings.r2t_piece, write_->length - from));
  Reply(r2t);
}

void ScriptedTarget::SendDataIn(const Pdu& request, uint64_t offset, uint32_t length) {
  const uint32_t expected = request.Get32(20);
  uint32_t sent_bytes = 0;
  // The end is tested after a piece is sent, so a read of length zero still gets one final PDU,
  // without data.
  for (uint32_t sequence = 0;; ++sequence) {
    const uint32_t piece = std::min(settings.data_in_piece, length - sent_bytes);
    Pdu data_in = ResponseTo(request, 0x25);
    data_in.Set32(36, sequence);
    data_in.Set32(40, sent_bytes);
    data_in.data.assign(disk.begin() + ptrdiff_t(offset + sent_bytes),
                        disk.begin() + ptrdiff_t(offset + sent_bytes + piece));
    sent_bytes += piece;
    if (sent_bytes == length) {
      // The last Data-In also carries the status, so no separate response follows. If the
      // initiator expected 8192 bytes and the CDB asked for 4096, the flags become 0x83 and the
      // residual count 4096.
      data_in.header[1] = kFinal | 0x01 | (expected > length ? 0x02 : 0);
      data_in.Set32(24, NextStatSn());
      data_in.Set32(44, expected - length);
      Reply(data_in);
      return;
    }
    Reply(data_in);
  }
}

void ScriptedTarget::Respond(const Pdu& request, uint8_t status, const std::vector<uint8_t>& sense) {
  Pdu response = ResponseTo(request, 0x21);
  response.header[1] = kFinal;
  response.header[3] = status;
  response.Set32(24, NextStatSn());
  if (!sense.empty()) {
    // Sense data travels behind a two-byte length: 18 bytes of sense make a segment of 20.
    response.data = {uint8_t(sense.size() >> 8), uint8_t(sense.size())};
    response.data.insert(response.data.end(), sense.begin(), sense.end());
  }
  Reply(response);
}

}  // namespace lumvo::tests
