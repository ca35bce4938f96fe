// The session's login and its SCSI commands.
#include "network/iscsi/session.h"

#include <algorithm>

#include "base/containers/scope_exit.h"
#include "base/text/parse.h"

namespace lumvo::network::iscsi {
namespace {

// Logs an iSCSI initiator in to its target and runs SCSI commands, one at a time, over the
// connection. A login nests three loops: one redirection, retries after timeouts, and the request
// and response pairs that carry the connection through its stages to full feature phase. The
// operational answers settle the parameters that later decide how a command's data is cut up. A
// command is sent with whatever data may go unasked, then PDUs are collected and handled until one
// brings the status. The sequence numbers and the command window are shared by both halves, so a
// login must succeed before a command is accepted.
constexpr uint8_t kSecurityStage = 0;
constexpr uint8_t kOperationalStage = 1;
constexpr uint8_t kFullFeaturePhase = 3;

// Login PDU fields.
constexpr uint8_t kTransitBit = 0x80;
constexpr uint8_t kContinueBit = 0x40;
constexpr uint8_t kStageMask = 0x03;
constexpr size_t kIsidOffset = 8;
constexpr size_t kIsidSize = 6;
constexpr size_t kTsihOffset = 14;
constexpr size_t kConnectionIdOffset = 20;
constexpr size_t kCmdSnOffset = 24;
constexpr size_t kExpStatSnOffset = 28;
constexpr size_t kStatusClassOffset = 36;
constexpr uint8_t kStatusClassSuccess = 0;
constexpr uint8_t kStatusClassRedirection = 1;

// SCSI Command PDU fields.
constexpr uint8_t kSimpleTaskAttribute = 0x01;
constexpr uint8_t kReadBit = 0x40;
constexpr uint8_t kWriteBit = 0x20;
constexpr size_t kExpectedLengthOffset = 20;
constexpr size_t kCdbOffset = 32;
constexpr size_t kCdbInHeader = 16;
constexpr uint8_t kExtendedCdbAhs = 1;
constexpr uint8_t kBidirectionalReadLengthAhs = 2;
// Counts the reserved byte and the four bytes of read length, but not the length and type fields
// before them.
constexpr uint16_t kBidirectionalReadLengthAhsLength = 5;

// Data-Out, Data-In, R2T and SCSI Response fields.
constexpr size_t kTargetTransferTagOffset = 20;
constexpr size_t kDataSnOffset = 36;
constexpr size_t kBufferOffsetOffset = 40;
constexpr size_t kDesiredLengthOffset = 44;
// Shares its offset with the desired length of an R2T, as the bidirectional residual shares one
// with the buffer offset; the opcode decides which meaning holds.
constexpr size_t kResidualOffset = 44;
constexpr size_t kBidirectionalResidualOffset = 40;
constexpr size_t kResponseOffset = 2;
constexpr size_t kStatusOffset = 3;
constexpr uint8_t kStatusBit = 0x01;
constexpr uint8_t kUnderflowBit = 0x02;
constexpr uint8_t kOverflowBit = 0x04;
constexpr uint8_t kBidirectionalUnderflowBit = 0x08;
constexpr uint8_t kBidirectionalOverflowBit = 0x10;
constexpr size_t kSenseLengthSize = 2;

// Serves as the limit for any 16-bit number here: the portal group tag, MaxConnections and
// MaxOutstandingR2T as well as ports.
constexpr uint64_t kLargestPort = 65535;
constexpr uint64_t kLargestTime2Wait = 3600;
constexpr size_t kHostNameLimit = 254;

// Data-In is left out because CollectIscsiPdu takes it first and reads it into the caller's
// buffer. An opcode that is neither Data-In nor accepted here may only come without data.
bool CarriesSegment(uint8_t opcode) {
  switch (opcode) {
    case kOpNopIn:
    case kOpScsiResponse:
    case kOpLoginResponse:
    case kOpTextResponse:
    case kOpAsynchronousMessage:
    case kOpReject: return true;
    default: return opcode >= kOpFirstVendor && opcode <= kOpLastVendor;
  }
}

std::string_view YesNo(bool value) { return value ? "Yes" : "No"; }

// The key's number when it lies in [low, high], else EFI_PROTOCOL_ERROR.
Result<uint32_t> NumberIn(std::string_view value, uint64_t low, uint64_t high) {
  const uint64_t number = ParseChapNumberText(value);
  // The upper bound has to fit 32 bits, or the cast below would cut the number.
  if (number < low || number > high) return EFI_PROTOCOL_ERROR;
  return uint32_t(number);
}

// Taking the key removes it from the list. NegotiateOperationalKeys relies on this when it treats
// whatever is left over as an error.
Result<std::string_view> Required(KeyValueList& keys, std::string_view key) {
  const auto value = keys.TakeKeyValue(key);
  if (!value) return EFI_PROTOCOL_ERROR;
  return *value;
}

Result<void> AppendNumber(BufferBuilder& text, std::string_view key, uint64_t value) {
  // Twenty digits hold the largest 64-bit number. They are written from the back: 8192 fills the
  // last four places and leaves start at 16.
  std::array<char, 20> digits;
  size_t start = digits.size();
  // The body runs once even for zero, which has to be sent as "0" and not as an empty value.
  do {
    digits[--start] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  AppendKeyValueToPdu(text, key, std::string_view(digits.data() + start, digits.size() - start));
  return {};
}

// A length of the packet with a residual taken off or added, which must stay a 32-bit length.
Result<void> ApplyResidual(uint32_t& length, uint32_t residual, bool overflow) {
  // An overflow means the target had more to transfer than the buffer allowed. With a length of
  // 512 and a residual of 100 the caller learns 612, together with EFI_BAD_BUFFER_SIZE.
  if (overflow) {
    const uint64_t corrected = uint64_t{length} + residual;
    if (corrected > UINT32_MAX) return EFI_PROTOCOL_ERROR;
    length = uint32_t(corrected);
    return EFI_BAD_BUFFER_SIZE;
  }
  // An underflow lowers the length and is a success: 512 with a residual of 100 becomes 412. A
  // residual above the length would wrap.
  if (residual > length) return EFI_PROTOCOL_ERROR;
  length -= residual;
  return {};
}

}  // namespace

// Steps the expected number only on an exact match; a gap is a protocol error and a number already
// passed is EFI_NOT_READY. It serves StatSN as well as the per-task DataSN and R2TSN, and the
// increment may wrap because the comparison is serial.
Result<void> CheckStatusSequence(uint32_t& expected, uint32_t number) {
  switch (CompareSerial(number, expected)) {
    case SerialOrder::kEqual: ++expected; return {};
    case SerialOrder::kAhead: return EFI_PROTOCOL_ERROR;
    case SerialOrder::kBehind: break;
  }
  return EFI_NOT_READY;
}

IscsiSession::IscsiSession(IscsiTransport& transport, const IscsiAttemptRecord& attempt,
                           std::string_view initiator_name)
    : transport_(transport), attempt_(attempt) {
  // Stops at the first zero byte or one short of the array, whichever comes first. Without a zero
  // byte, find gives npos and the array's bound wins.
  initiator_name = initiator_name.substr(0, std::min(initiator_name.find('\0'), initiator_name_.size() - 1));
  MemoryMove(MutableBytesOf(initiator_name_), BytesOf(initiator_name));
  initiator_name_length_ = initiator_name.size();
}

// Closes a connection that is still open, then wipes the CHAP challenges and response, which
// outlive a login in members.
IscsiSession::~IscsiSession() {
  DismantleIscsiConnection();
  MemoryZero(MutableBytesOf(received_challenge_));
  MemoryZero(MutableBytesOf(response_));
  MemoryZero(MutableBytesOf(sent_challenge_));
}

// A zero TSIH in the login request asks the target for a new session. The command window is not
// reset here, because the first login response overwrites it.
void IscsiSession::Reinitialise() {
  tsih_ = 0;
  cmd_sn_ = 1;
  task_tag_ = 1;
  next_connection_id_ = 1;
  target_portal_group_tag_ = 0;
  parameters_ = OperationalParameters{};
}

// Keeps the TSIH, the CmdSN and the parameters, so that a following login can reinstate the
// session. The state it leaves is not kFree, which is why ProcessLoginResponse then skips the
// check of ExpCmdSN.
void IscsiSession::DropIscsiSession() {
  if (state_ != SessionState::kLoggedIn) return;
  DismantleIscsiConnection();
  state_ = SessionState::kFailed;
}

void IscsiSession::DismantleIscsiConnection() {
  // The flag is cleared as it is read, so calling this again, as the destructor does after a
  // failed login, disconnects only once.
  if (std::exchange(connected_, false)) transport_.Disconnect();
  connection_ = IscsiConnection{};
}

// A redirection holds for one login: each starts again from the attempt's own target.
Result<void> IscsiSession::RunIscsiLogin() {
  portal_ = {.ipv6 = attempt_.UsesIpv6(), .address = {}, .port = attempt_.target_port};
  MemoryMove(MutableBytesOf(portal_.address), BytesOf(attempt_.target_address));
  route_by_host_name_ = attempt_.dns_mode != 0;
  const std::string_view url = FieldText(attempt_.target_url);
  MemoryMove(MutableBytesOf(host_name_), BytesOf(url));
  host_name_length_ = url.size();
  // The first redirection leads to a second round with the changed portal; a second one is
  // refused, so targets that point at each other cannot keep the login going.
  for (uint32_t redirections = 0;; ++redirections) {
    const Result<void> outcome = LoginWithRetries();
    if (outcome || outcome.error() != EFI_MEDIA_CHANGED) return outcome;
    if (redirections == 1) return EFI_PROTOCOL_ERROR;
  }
}

// Only a timeout is tried again, and a connect_retry_count of 2 allows three tries in all. A
// redirection also comes back as an error, so the old connection is closed before RunIscsiLogin
// goes to the new portal.
Result<void> IscsiSession::LoginWithRetries() {
  for (uint32_t tries = 0;; ++tries) {
    const Result<void> outcome = ConnectAndLogIn();
    if (outcome) return {};
    DismantleIscsiConnection();
    if (outcome.error() != EFI_TIMEOUT || tries >= attempt_.connect_retry_count) return outcome;
  }
}

Result<void> IscsiSession::ConnectAndLogIn() {
  connection_ = IscsiConnection{};
  // Each try takes a new connection ID, including those that fail.
  connection_.id = next_connection_id_++;
  TRY(ResolvePortal());
  // Set before connecting, so that a connect that fails or times out halfway is still disconnected
  // by DismantleIscsiConnection.
  connected_ = true;
  TRY(transport_.Connect(portal_, uint64_t{attempt_.connect_timeout} * kMillisecond));
  TRY(RunLoginExchange());
  // Reached only after full feature phase; RunScsiCommandOnSession refuses to work in any other
  // state.
  state_ = SessionState::kLoggedIn;
  return {};
}

// Runs on every try, so a retry looks the name up again. Only the address is replaced; the port
// stays as the attempt or the redirection set it. A failed lookup is not a timeout and so ends the
// login.
Result<void> IscsiSession::ResolvePortal() {
  if (!route_by_host_name_) return {};
  const std::string_view name(host_name_.data(), host_name_length_);
  if (!transport_.LookUpHostName(name, portal_.ipv6, MutableBytesOf(portal_.address))) return EFI_OUT_OF_RESOURCES;
  return {};
}

// Each pass sends one request and handles one response, and only ProcessLoginResponse moves the
// stage. The request limit ends an exchange with a target that keeps answering but never moves on.
Result<void> IscsiSession::RunLoginExchange() {
  while (connection_.current_stage != kFullFeaturePhase) {
    if (connection_.requests_sent == kLoginRequestLimit) return EFI_PROTOCOL_ERROR;
    TRY(SendLoginRequest());
    // No buffer is passed, so a Data-In PDU that carries data during login is refused.
    const ReceivedPdu response = TRY(CollectIscsiPdu(nullptr, transport_.Now() + kLoginPduTimeout));
    TRY(ProcessLoginResponse(response));
  }
  return {};
}

Result<void> IscsiSession::SendLoginRequest() {
  BufferBuilder text;
  bool transit = false;
  // While the target has more to say, requests carry nothing.
  if (!connection_.partial_response) {
    switch (connection_.current_stage) {
      case kSecurityStage: TRY(AddSecurityKeys(text, transit)); break;
      case kOperationalStage:
        // The keys are offered until an answer has been negotiated. If that answer came in parts,
        // the empty requests in between did not ask for transit, so one more request goes out here
        // with no keys and only the wish to move on.
        if (!connection_.parameters_negotiated) {
          AppendKeyValueToPdu(text, "HeaderDigest", "None");
          AppendKeyValueToPdu(text, "DataDigest", "None");
          TRY(AppendNumber(text, "ErrorRecoveryLevel", parameters_.error_recovery_level));
          AppendKeyValueToPdu(text, "InitialR2T", YesNo(parameters_.initial_r2t));
          AppendKeyValueToPdu(text, "ImmediateData", YesNo(parameters_.immediate_data));
          TRY(AppendNumber(text, "MaxRecvDataSegmentLength", kOwnMaxRecvDataSegmentLength));
          TRY(AppendNumber(text, "MaxBurstLength", parameters_.max_burst_length));
          TRY(AppendNumber(text, "FirstBurstLength", parameters_.first_burst_length));
          TRY(AppendNumber(text, "MaxConnections", parameters_.max_connections));
          AppendKeyValueToPdu(text, "DataPDUInOrder", YesNo(parameters_.data_pdu_in_order));
          AppendKeyValueToPdu(text, "DataSequenceInOrder", YesNo(parameters_.data_sequence_in_order));
          TRY(AppendNumber(text, "DefaultTime2Wait", parameters_.default_time2_wait));
          TRY(AppendNumber(text, "DefaultTime2Retain", parameters_.default_time2_retain));
          TRY(AppendNumber(text, "MaxOutstandingR2T", parameters_.max_outstanding_r2t));
        }
        transit = true;
        break;
      default: return EFI_DEVICE_ERROR;
    }
  }
  const Result<Buffer> finished = text.Finish();
  if (!finished || finished->size() > kLoginRequestTextLimit) return EFI_DEVICE_ERROR;

  BasicHeader header;
  // Login requests are immediate and do not use up a CmdSN: cmd_sn_ is sent as it stands and
  // advances only with SCSI commands.
  header.SetByte(0, kOpLoginRequest | kImmediateBit);
  // The current stage sits in bits 2 and 3, the next in bits 0 and 1. Moving from operational (1)
  // to full feature phase (3) gives 0x80 | 1 << 2 | 3 = 0x87.
  header.SetByte(kFlagsOffset,
                 uint8_t((transit ? kTransitBit : 0) | connection_.current_stage << 2 | connection_.next_stage));
  header.SetDataLength(uint32_t(finished->size()));
  header.SetBytes(kIsidOffset, BytesOf(attempt_.isid));
  header.Write16(kTsihOffset, tsih_);
  // The tag is not advanced between login requests, and ProcessLoginResponse expects the same one
  // back.
  header.Write32(kTaskTagOffset, task_tag_);
  header.Write16(kConnectionIdOffset, connection_.id);
  header.Write32(kCmdSnOffset, cmd_sn_);
  header.Write32(kExpStatSnOffset, connection_.exp_stat_sn);
  // Remembered for the response, which may move to the next stage only if this request asked for
  // it.
  connection_.transit_initiated = transit;
  ++connection_.requests_sent;
  return SendPdu(header, {}, *finished);
}

// Adds what the current CHAP step calls for. Requests are built at steps 0, 1 and 3, and
// HandleSecurityResponse supplies the moves between: its answer to 0 sets 1, the request at 1 sets
// 2, and the challenge received at 2 sets 3. Mutual CHAP then goes on to 4, while one-way CHAP
// stays at 3.
Result<void> IscsiSession::AddSecurityKeys(BufferBuilder& text, bool& transit) {
  if (attempt_.authentication_type == kAuthenticationKerberos) return {};
  const bool chap = attempt_.authentication_type == kAuthenticationChap;
  if (connection_.chap_step == 0) {
    AppendKeyValueToPdu(text, "InitiatorName", std::string_view(initiator_name_.data(), initiator_name_length_));
    AppendKeyValueToPdu(text, "SessionType", "Normal");
    AppendKeyValueToPdu(text, "TargetName", FieldText(attempt_.target_name));
    AppendKeyValueToPdu(text, "AuthMethod", chap ? "CHAP" : "None");
    // With CHAP the stage cannot end yet, since the challenge has still to be answered; without it
    // the first request already asks to move on.
    transit = !chap;
    return {};
  }
  // A target that did not move on when told of no authentication is asked again, with nothing to negotiate.
  if (!chap) {
    transit = true;
    return {};
  }
  switch (connection_.chap_step) {
    case 1:
      AppendKeyValueToPdu(text, "CHAP_A", kChapAlgorithmOffer);
      connection_.chap_step = 2;
      return {};
    case 3: {
      const size_t digest_size = connection_.chap_algorithm->digest_size;
      std::array<char, 2 * kChapLargestDigest + 3> hex;
      AppendKeyValueToPdu(text, "CHAP_N", FieldText(attempt_.chap_name));
      AppendKeyValueToPdu(text, "CHAP_R", TRY(FormatHexValueText(Bytes(response_).first(digest_size), hex)));
      // For mutual CHAP the target has to prove itself too, so it gets a new random identifier and
      // challenge. Both stay in members, because step 4 of HandleSecurityResponse computes the
      // expected digest from them.
      if (attempt_.chap_type == kChapMutual) {
        FillRandomBytes(MutableBytesOf(sent_identifier_));
        FillRandomBytes(MutableBytes(sent_challenge_).first(digest_size));
        TRY(AppendNumber(text, "CHAP_I", sent_identifier_));
        AppendKeyValueToPdu(text, "CHAP_C", TRY(FormatHexValueText(Bytes(sent_challenge_).first(digest_size), hex)));
        connection_.chap_step = 4;
      }
      transit = true;
      return {};
    }
    default: return EFI_DEVICE_ERROR;
  }
}

// Checks the header first, then the sequence numbers, and only then gathers the text. The text is
// interpreted once its last part is in, and the stage moves after the keys have been accepted, so
// a refused answer cannot advance the login.
Result<void> IscsiSession::ProcessLoginResponse(const ReceivedPdu& response) {
  const BasicHeader& header = response.header;
  if (header.Opcode() != kOpLoginResponse) return EFI_PROTOCOL_ERROR;
  const uint8_t status_class = header.Byte(kStatusClassOffset);
  // Handled ahead of the flag, stage and sequence checks, since this connection is given up
  // anyway.
  if (status_class == kStatusClassRedirection) return FollowRedirection(response);
  if (status_class != kStatusClassSuccess) return EFI_PROTOCOL_ERROR;

  const uint8_t flags = header.Byte(kFlagsOffset);
  const bool transit = (flags & kTransitBit) != 0;
  const bool continued = (flags & kContinueBit) != 0;
  // A response cannot both leave the stage and announce more text for it.
  if (transit && continued) return EFI_PROTOCOL_ERROR;
  // With flags 0x87, the shift and mask give stage 1 as the current one, and the low bits give 3
  // as the next.
  if ((flags >> 2 & kStageMask) != connection_.current_stage) return EFI_PROTOCOL_ERROR;
  // The target may move only when the last request asked for it, and only to the stage that
  // request named. This keeps it from skipping the CHAP steps.
  if (transit && (!connection_.transit_initiated || (flags & kStageMask) != connection_.next_stage)) {
    return EFI_PROTOCOL_ERROR;
  }
  if (!BytesEqual(header.BytesAt(kIsidOffset, kIsidSize), BytesOf(attempt_.isid))) return EFI_PROTOCOL_ERROR;
  if (header.Read32(kTaskTagOffset) != task_tag_) return EFI_PROTOCOL_ERROR;

  const uint32_t stat_sn = header.Read32(kStatSnOffset);
  const uint32_t exp_cmd_sn = header.Read32(kExpCmdSnOffset);
  const uint32_t max_cmd_sn = header.Read32(kMaxCmdSnOffset);
  if (!connection_.response_seen) {
    // A reinstating login keeps the session's numbers, so only a new session's are checked.
    if (state_ == SessionState::kFree && exp_cmd_sn != cmd_sn_) return EFI_PROTOCOL_ERROR;
    connection_.response_seen = true;
    // The first response sets the base of the numbering: a StatSN of 100 makes 101 the next one
    // expected. Later responses have to follow without a gap.
    connection_.exp_stat_sn = stat_sn + 1;
    exp_cmd_sn_ = exp_cmd_sn;
    max_cmd_sn_ = max_cmd_sn;
  } else {
    TRY(CheckStatusSequence(connection_.exp_stat_sn, stat_sn));
    UpdateCommandWindow(exp_cmd_sn, max_cmd_sn);
  }

  // The subtraction cannot wrap: the text starts empty and this check keeps it within the limit on
  // every append.
  if (response.data.size() > kLoginTextLimit - connection_.response_text.size()) return EFI_PROTOCOL_ERROR;
  TRY(connection_.response_text.AppendAll(response.data));
  connection_.partial_response = continued;
  // A key or its value may be split between PDUs, so nothing is parsed before the last part. The
  // flag also makes SendLoginRequest send an empty request to fetch the rest.
  if (continued) return {};

  // Clears the text on every way out, errors included, so the next response starts from nothing.
  // As it is declared before the key list, it runs after the list is gone.
  const ScopeExit flush([&] { connection_.response_text.Clear(); });
  KeyValueList keys = TRY(KeyValueList::ParseKeyValueText(connection_.response_text));
  switch (connection_.current_stage) {
    case kSecurityStage: TRY(HandleSecurityResponse(keys)); break;
    case kOperationalStage: TRY(NegotiateOperationalKeys(keys)); break;
    default: return EFI_PROTOCOL_ERROR;
  }
  if (transit) {
    connection_.current_stage = connection_.next_stage;
    if (connection_.current_stage == kOperationalStage) connection_.next_stage = kFullFeaturePhase;
    // The target's session handle is taken only on entering full feature phase. A later login
    // sends it back to name the same session.
    if (connection_.current_stage == kFullFeaturePhase) tsih_ = header.Read16(kTsihOffset);
  }
  return {};
}

// Handles the answer that belongs to the CHAP step of the last request and sets the step for the
// next one. The keys each step needs are required, so a target cannot pass by leaving one out.
Result<void> IscsiSession::HandleSecurityResponse(KeyValueList& keys) {
  const uint8_t authentication = attempt_.authentication_type;
  if (authentication == kAuthenticationKerberos) return {};
  switch (connection_.chap_step) {
    case 0: {
      target_portal_group_tag_ = uint16_t(TRY(NumberIn(TRY(Required(keys, "TargetPortalGroupTag")), 0, kLargestPort)));
      const std::string_view method = TRY(Required(keys, "AuthMethod"));
      // One method was offered, so any other answer is refused, including "None" when CHAP is
      // configured.
      if (method != (authentication == kAuthenticationChap ? "CHAP" : "None")) return EFI_PROTOCOL_ERROR;
      connection_.chap_step = 1;
      return {};
    }
    case 1:
      // With CHAP the request at step 1 has already moved the step to 2. Without CHAP this is the
      // answer of a target that was asked again to move on.
      if (authentication == kAuthenticationChap) return EFI_PROTOCOL_ERROR;
      return {};
    case 2: {
      connection_.chap_algorithm = FindChapAlgorithm(ParseChapNumberText(TRY(Required(keys, "CHAP_A"))));
      if (connection_.chap_algorithm == nullptr) return EFI_PROTOCOL_ERROR;
      // The identifier is a single byte in the digest, and the range check makes the later cast to
      // uint8_t lossless.
      received_identifier_ = TRY(NumberIn(TRY(Required(keys, "CHAP_I")), 0, UINT8_MAX));
      const std::string_view challenge = TRY(Required(keys, "CHAP_C"));
      const Result<size_t> length = ParseHexValueText(challenge, received_challenge_);
      if (!length) return EFI_PROTOCOL_ERROR;
      received_challenge_length_ = *length;
      // Computed on receipt of the challenge but sent with the next request, which finds the
      // digest in response_ and its size through chap_algorithm.
      TRY(ComputeChapResponse(uint8_t(received_identifier_), FieldText(attempt_.chap_secret),
                              Bytes(received_challenge_).first(received_challenge_length_), *connection_.chap_algorithm,
                              response_));
      connection_.chap_step = 3;
      return {};
    }
    // The end of one-way CHAP: the target has accepted or refused through the status class, and
    // there is no digest to verify.
    case 3: return {};
    case 4: {
      const ChapAlgorithm& algorithm = *connection_.chap_algorithm;
      TRY(Required(keys, "CHAP_N"));  // The target's name is not compared.
      std::array<uint8_t, kChapLargestDigest> received{};
      const Result<size_t> length =
          ParseHexValueText(TRY(Required(keys, "CHAP_R")), MutableBytes(received).first(algorithm.digest_size));
      // A digest of the wrong length is refused here, so the comparison below covers only bytes
      // the target really sent.
      if (!length || *length != algorithm.digest_size) return EFI_PROTOCOL_ERROR;
      std::array<uint8_t, kChapLargestDigest> expected{};
      // The target's proof uses the reverse secret with the identifier and challenge this side
      // sent, not the received ones.
      TRY(ComputeChapResponse(sent_identifier_, FieldText(attempt_.reverse_chap_secret),
                              Bytes(sent_challenge_).first(algorithm.digest_size), algorithm, expected));
      uint8_t difference = 0;
      // Differences are gathered over the whole digest and the loop does not stop at the first
      // one, so its length does not show how many leading bytes matched.
      for (size_t index = 0; index < algorithm.digest_size; ++index) difference |= received[index] ^ expected[index];
      return difference == 0 ? Result<void>() : EFI_SECURITY_VIOLATION;
    }
    default: return EFI_PROTOCOL_ERROR;
  }
}

Result<void> IscsiSession::NegotiateOperationalKeys(KeyValueList& keys) {
  // After an answer that came in parts, the response to the request that asks to move on has nothing to add.
  if (connection_.parameters_negotiated) return keys.empty() ? Result<void>() : EFI_PROTOCOL_ERROR;
  OperationalParameters& p = parameters_;
  for (const std::string_view digest : {"HeaderDigest", "DataDigest"}) {
    // No digest is ever offered, so none can be chosen.
    if (TRY(Required(keys, digest)) != "None") return EFI_PROTOCOL_ERROR;
  }
  p.error_recovery_level =
      std::min(p.error_recovery_level, TRY(NumberIn(TRY(Required(keys, "ErrorRecoveryLevel")), 0, 2)));
  // The outcome is Yes if either side says so. When this side offers Yes the answer cannot change
  // it, so the key may be missing and is dropped further down if present. DataPDUInOrder and
  // DataSequenceInOrder work alike.
  if (!p.initial_r2t) p.initial_r2t = TRY(Required(keys, "InitialR2T")) == "Yes";
  const std::string_view immediate = TRY(Required(keys, "ImmediateData"));
  // The opposite rule: immediate data is used only if both sides say Yes. The key is required in
  // either case.
  if (p.immediate_data) p.immediate_data = immediate == "Yes";
  // This is a declaration and not a negotiation: it is the largest segment the target accepts, so
  // it is not combined with this side's own value. It belongs to the connection and limits the
  // immediate data and each Data-Out.
  if (const auto length = keys.TakeKeyValue("MaxRecvDataSegmentLength")) {
    connection_.max_recv_data_segment_length = TRY(NumberIn(*length, kSmallestSegmentLength, kLargestSegmentLength));
  }
  p.max_burst_length =
      std::min(p.max_burst_length,
               TRY(NumberIn(TRY(Required(keys, "MaxBurstLength")), kSmallestSegmentLength, kLargestSegmentLength)));
  // FirstBurstLength limits unsolicited data. If the target must ask first and immediate data is
  // off there is none, so the key is optional and an answer to it is ignored.
  const bool burst_unused = p.initial_r2t && !p.immediate_data;
  if (!burst_unused) {
    p.first_burst_length =
        std::min(p.first_burst_length,
                 TRY(NumberIn(TRY(Required(keys, "FirstBurstLength")), kSmallestSegmentLength, kLargestSegmentLength)));
  }
  p.max_connections =
      std::min(p.max_connections, TRY(NumberIn(TRY(Required(keys, "MaxConnections")), 1, kLargestPort)));
  if (!p.data_pdu_in_order) p.data_pdu_in_order = TRY(Required(keys, "DataPDUInOrder")) == "Yes";
  if (!p.data_sequence_in_order) p.data_sequence_in_order = TRY(Required(keys, "DataSequenceInOrder")) == "Yes";
  const uint32_t wait = TRY(NumberIn(TRY(Required(keys, "DefaultTime2Wait")), 0, kLargestTime2Wait));
  p.default_time2_wait = wait == 0 ? 0 : std::max(p.default_time2_wait, wait);
  const uint32_t retain = TRY(NumberIn(TRY(Required(keys, "DefaultTime2Retain")), 0, kLargestTime2Wait));
  p.default_time2_retain = retain == 0 ? 0 : std::min(p.default_time2_retain, retain);
  p.max_outstanding_r2t =
      std::min(p.max_outstanding_r2t, TRY(NumberIn(TRY(Required(keys, "MaxOutstandingR2T")), 1, kLargestPort)));

  // Keys that may appear without being used are taken out here, so that the check for leftovers
  // finds only unexpected ones.
  for (const std::string_view ignored :
       {"SessionType", "TargetAlias", "TargetPortalGroupTag", "InitialR2T", "DataPDUInOrder", "DataSequenceInOrder"}) {
    Ignore(keys.TakeKeyValue(ignored));
  }
  if (burst_unused) Ignore(keys.TakeKeyValue("FirstBurstLength"));
  if (!keys.empty()) return EFI_PROTOCOL_ERROR;
  // Set only after every key has passed; from then on the requests of this stage carry no keys.
  connection_.parameters_negotiated = true;
  return {};
}

// Only the first value that can be followed changes where the session goes; the attempt itself stays as stored.
Result<void> IscsiSession::FollowRedirection(const ReceivedPdu& response) {
  if (response.data.empty()) return EFI_PROTOCOL_ERROR;
  KeyValueList keys = TRY(KeyValueList::ParseKeyValueText(response.data));
  // Reported when the response has no TargetAddress at all. Otherwise the error of the last
  // unusable value is returned.
  EFI_STATUS status = EFI_NOT_FOUND;
  while (const auto value = keys.TakeKeyValue("TargetAddress")) {
    const Result<Redirection> redirection = ParseTargetAddress(*value);
    if (!redirection) {
      status = redirection.error();
      continue;
    }
    // Decides whether ResolvePortal looks the target up on the next connect or leaves the address
    // stored here alone.
    route_by_host_name_ = redirection->host_name;
    if (redirection->host_name) {
      MemoryMove(MutableBytesOf(host_name_), BytesOf(redirection->name));
      host_name_length_ = redirection->name.size();
    } else {
      MemoryMove(MutableBytesOf(portal_.address), BytesOf(redirection->address));
    }
    portal_.port = redirection->port;
    // Not a failure but the signal for RunIscsiLogin to start over; LoginWithRetries passes it on
    // because it is not a timeout.
    return EFI_MEDIA_CHANGED;
  }
  return status;
}

// "address[:port][,tag]", the address in brackets for IPv6, or a host name in its place.
Result<IscsiSession::Redirection> IscsiSession::ParseTargetAddress(std::string_view value) const {
  Redirection redirection{.host_name = false, .address = {}, .port = kDefaultTargetPort, .name = {}};
  std::string_view address;
  std::string_view rest;
  if (value.starts_with('[')) {
    const size_t close = value.find(']');
    if (close == std::string_view::npos) return EFI_NOT_FOUND;
    address = value.substr(1, close - 1);
    rest = value.substr(close + 1);
  } else {
    const size_t end = std::min(value.find_first_of(":,"), value.size());
    address = value.substr(0, end);
    rest = value.substr(end);
    // A leading digit marks an address and anything else a host name. The bracketed form never
    // gets here and remains an address.
    redirection.host_name = !address.empty() && !(address[0] >= '0' && address[0] <= '9');
  }
  if (address.empty() || rest.starts_with(',')) return EFI_NOT_FOUND;
  if (rest.starts_with(':')) {
    // Takes what lies between the colon and the comma, or the end. For ":3260,1" the comma is at
    // 5, so four characters from position 1 give "3260".
    const std::string_view port =
        rest.substr(1, rest.find(',') == std::string_view::npos ? rest.npos : rest.find(',') - 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return EFI_NOT_FOUND;
    const uint64_t number = ParseChapNumberText(port);
    if (number > kLargestPort) return EFI_NOT_FOUND;
    redirection.port = uint16_t(number);
  } else if (!rest.empty()) {
    return EFI_NOT_FOUND;
  }
  if (redirection.host_name) {
    if (address.size() > kHostNameLimit) return EFI_INVALID_PARAMETER;
    redirection.name = address;
    return redirection;
  }
  // The address family is the attempt's and a redirection does not change it, so an address has to
  // parse in that family.
  if (portal_.ipv6) {
    const EFI_IPv6_ADDRESS parsed = TRY(ParseAsciiIpv6(address));
    MemoryMove(MutableBytesOf(redirection.address), BytesOf(parsed));
  } else {
    const EFI_IPv4_ADDRESS parsed = TRY(ParseAsciiIpv4(address));
    MemoryMove(MutableBytesOf(redirection.address), BytesOf(parsed));
  }
  return redirection;
}

// Reads the fixed header, then the data segment, then its padding, all against the same absolute
// deadline. Data-In goes straight into the caller's buffer and leaves pdu.data empty; other
// segments get a buffer of their own.
Result<IscsiSession::ReceivedPdu> IscsiSession::CollectIscsiPdu(const InBuffer* in_buffer, uint64_t deadline) {
  ReceivedPdu pdu;
  TRY(transport_.Receive(pdu.header.Raw(), deadline));
  // None are negotiated, so a target that sends one speaks another protocol.
  if (pdu.header.Byte(kAhsLengthOffset) != 0) return EFI_PROTOCOL_ERROR;
  const uint32_t length = pdu.header.DataLength();
  if (length == 0) return pdu;
  // The length in the header leaves the padding out: five data bytes are followed by three more on
  // the wire. Unless they are read as well, the next header would start in the wrong place.
  const size_t padding = PaddingOf(length);
  std::array<uint8_t, kSegmentAlignment> pad;
  if (pdu.header.Opcode() == kOpScsiDataIn) {
    if (in_buffer == nullptr) return EFI_PROTOCOL_ERROR;
    const uint32_t offset = pdu.header.Read32(kBufferOffsetOffset);
    // The sum is formed in 64 bits. In 32 bits an offset of 4294967295 with a length of 2 would
    // wrap to 1 and pass as inside the buffer.
    if (uint64_t{offset} + length > in_buffer->length) return EFI_PROTOCOL_ERROR;
    TRY(transport_.Receive(MutableBytesAt(in_buffer->data + offset, length), deadline));
  } else {
    // Tested before allocating, so the target's length field cannot ask for more than
    // kSegmentLimit.
    if (!CarriesSegment(pdu.header.Opcode()) || length > kSegmentLimit) return EFI_PROTOCOL_ERROR;
    pdu.data = TRY(Buffer::ForOverwrite(length));
    TRY(transport_.Receive(pdu.data, deadline));
  }
  if (padding != 0) TRY(transport_.Receive(MutableBytes(pad).first(padding), deadline));
  return pdu;
}

Result<void> IscsiSession::SendPdu(const BasicHeader& header, Bytes extra_header, Bytes data) {
  // The padding follows from the data alone. An extra header has to arrive already padded, as
  // RunScsiCommandOnSession builds it.
  const Bytes pieces[] = {header.Raw(), extra_header, data, Bytes(kPadding).first(PaddingOf(data.size()))};
  return transport_.Send(pieces);
}

void IscsiSession::UpdateCommandWindow(uint32_t exp_cmd_sn, uint32_t max_cmd_sn) {
  // A maximum one below ExpCmdSN is a closed window and valid; anything lower makes the pair
  // meaningless and both numbers are ignored. With ExpCmdSN 10, a maximum of 9 counts and 8 does
  // not.
  if (CompareSerial(max_cmd_sn, exp_cmd_sn - 1) == SerialOrder::kBehind) return;
  // Both limits only move forward, so a PDU with older numbers cannot shrink the window.
  if (CompareSerial(max_cmd_sn, max_cmd_sn_) == SerialOrder::kAhead) max_cmd_sn_ = max_cmd_sn;
  if (CompareSerial(exp_cmd_sn, exp_cmd_sn_) == SerialOrder::kAhead) exp_cmd_sn_ = exp_cmd_sn;
}

// Sends the command with its immediate data, then any further unsolicited data, and handles PDUs
// until the status arrives. Errors of the transport or the protocol return at once, whereas a
// length mismatch is kept in outcome and returned when the command has finished.
Result<void> IscsiSession::RunScsiCommandOnSession(const std::array<uint8_t, 8>& lun,
                                                   EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet) {
  if (state_ != SessionState::kLoggedIn) return EFI_DEVICE_ERROR;
  // A closed window refuses the command before it takes a number, so the caller can try it again
  // later.
  if (CompareSerial(cmd_sn_, max_cmd_sn_) == SerialOrder::kAhead) return EFI_NOT_READY;
  const uint8_t direction = packet.DataDirection;
  if (direction > EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL) return EFI_INVALID_PARAMETER;
  const bool reads = direction != EFI_EXT_SCSI_DATA_DIRECTION_WRITE;
  const bool writes = direction != EFI_EXT_SCSI_DATA_DIRECTION_READ;
  // The length of a direction not in use counts as zero, whatever the packet holds, so a stale
  // length or null buffer there does no harm.
  const uint32_t in_length = reads ? packet.InTransferLength : 0;
  const uint32_t out_length = writes ? packet.OutTransferLength : 0;
  if (packet.Cdb == nullptr || packet.CdbLength == 0) return EFI_INVALID_PARAMETER;
  if ((in_length != 0 && packet.InDataBuffer == nullptr) || (out_length != 0 && packet.OutDataBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  const Bytes cdb = BytesAt(packet.Cdb, packet.CdbLength);
  const auto* out_data = static_cast<const uint8_t*>(packet.OutDataBuffer);

  IscsiTask task{.task_tag = task_tag_++};
  // Taken after the packet checks, because the target executes commands in CmdSN order and a
  // number used up by a refused packet would leave a gap.
  const uint32_t cmd_sn = cmd_sn_++;

  BufferBuilder extra;
  // The header has one expected length, which a bidirectional command uses for its writes. The
  // read length therefore travels in an additional header segment.
  if (direction == EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL) {
    extra.Write(std::byteswap(kBidirectionalReadLengthAhsLength)).Write(kBidirectionalReadLengthAhs).Write(uint8_t{0});
    extra.Write(std::byteswap(in_length));
  }
  if (cdb.size() > kCdbInHeader) {
    const Bytes rest = cdb.subspan(kCdbInHeader);
    // The length field counts the reserved byte too. An 18-byte CDB leaves 2 bytes over, giving a
    // length of 3 and 2 bytes of padding, 8 bytes in all.
    extra.Write(std::byteswap(uint16_t(rest.size() + 1))).Write(kExtendedCdbAhs).Write(uint8_t{0}).WriteBytes(rest);
    extra.WriteZeros(PaddingOf(rest.size()));
  }
  const Buffer extra_header = TRY(extra.Finish());

  const OperationalParameters& p = parameters_;
  // Limited by the data itself, the target's segment size and the first burst. With 65536 bytes to
  // write, segments of 8192 and a first burst of 65536, this is 8192.
  const uint32_t immediate =
      p.immediate_data ? std::min({out_length, connection_.max_recv_data_segment_length, p.first_burst_length}) : 0;
  // Tells the target that no unsolicited Data-Out follows. It must remain the exact opposite of
  // the condition for sending them below; a read has nothing to write, so zero equals zero and it
  // is final.
  const bool final = p.initial_r2t || immediate == p.first_burst_length || immediate == out_length;

  BasicHeader header;
  header.SetByte(0, kOpScsiCommand);
  header.SetByte(kFlagsOffset, uint8_t(kSimpleTaskAttribute | (reads ? kReadBit : 0) | (writes ? kWriteBit : 0) |
                                       (final ? kFinalBit : 0)));
  // Counted in units of the segment alignment and not in bytes, which is why both kinds of extra
  // header are padded.
  header.SetByte(kAhsLengthOffset, uint8_t(extra_header.size() / kSegmentAlignment));
  header.SetDataLength(immediate);
  header.SetBytes(kLunOffset, lun);
  header.Write32(kTaskTagOffset, task.task_tag);
  header.Write32(kExpectedLengthOffset, writes ? out_length : in_length);
  header.Write32(kCmdSnOffset, cmd_sn);
  header.Write32(kExpStatSnOffset, connection_.exp_stat_sn);
  header.SetBytes(kCdbOffset, cdb.first(std::min(cdb.size(), kCdbInHeader)));
  TRY(SendPdu(header, extra_header, Bytes(out_data, immediate)));

  if (!p.initial_r2t && immediate < p.first_burst_length && immediate < out_length) {
    // The immediate data counts towards the first burst. In the example of 65536 bytes with 8192
    // sent, 57344 remain and go out as seven Data-Out PDUs under the reserved tag.
    const uint32_t unsolicited = std::min(p.first_burst_length, out_length) - immediate;
    TRY(TransmitIscsiPdu(lun, task, out_data, kReservedTag, immediate, unsolicited));
  }

  // A timeout that would overflow the clock means none.
  const uint64_t timeout = packet.Timeout > UINT64_MAX / 8 ? 0 : 4 * packet.Timeout;
  // Dividing by 8 in the check while multiplying by 4 keeps the timeout within half the clock's
  // range, which leaves the other half for the current time.
  const uint64_t deadline = timeout == 0 ? kNoDeadline : transport_.Now() + timeout;
  // For a pure write the length is zero, so any Data-In with data is refused before it is stored.
  const InBuffer in_buffer{static_cast<uint8_t*>(packet.InDataBuffer), in_length};
  EFI_STATUS outcome = EFI_SUCCESS;
  while (!task.status_received) {
    const ReceivedPdu pdu = TRY(CollectIscsiPdu(&in_buffer, deadline));
    TRY(HandleCommandPdu(pdu, task, lun, packet, outcome));
  }
  return outcome;
}

// Handles one PDU for the running command. An error returned here ends the command at once; a mere
// length mismatch goes to outcome with status_received set, so the caller's loop ends normally.
Result<void> IscsiSession::HandleCommandPdu(const ReceivedPdu& pdu, IscsiTask& task, const std::array<uint8_t, 8>& lun,
                                            EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet, EFI_STATUS& outcome) {
  const BasicHeader& header = pdu.header;
  const uint8_t flags = header.Byte(kFlagsOffset);
  const bool writes = packet.DataDirection != EFI_EXT_SCSI_DATA_DIRECTION_READ;
  switch (header.Opcode()) {
    case kOpScsiDataIn: {
      // Data-In and R2T share one expected number per task, since a target counts both in a single
      // sequence for a bidirectional command.
      TRY(CheckStatusSequence(task.expected_sequence, header.Read32(kDataSnOffset)));
      if (header.Read32(kTaskTagOffset) != task.task_tag) return EFI_PROTOCOL_ERROR;
      UpdateCommandWindow(header.Read32(kExpCmdSnOffset), header.Read32(kMaxCmdSnOffset));
      if ((flags & kStatusBit) == 0) return {};
      // The status may only come with the last Data-In, and it then replaces a separate SCSI
      // response.
      if ((flags & kFinalBit) == 0) return EFI_PROTOCOL_ERROR;
      task.status_received = true;
      const bool overflow = (flags & kOverflowBit) != 0;
      const bool underflow = (flags & kUnderflowBit) != 0;
      if (overflow && underflow) return EFI_PROTOCOL_ERROR;
      // StatSN has a meaning in Data-In only when the PDU carries status, so it is checked no
      // earlier than this.
      TRY(CheckStatusSequence(connection_.exp_stat_sn, header.Read32(kStatSnOffset)));
      packet.HostAdapterStatus = EFI_EXT_SCSI_STATUS_HOST_ADAPTER_OK;
      packet.TargetStatus = header.Byte(kStatusOffset);
      if (overflow || underflow) {
        outcome = ApplyResidual(packet.InTransferLength, header.Read32(kResidualOffset), overflow).Status();
        // A corrected length with EFI_BAD_BUFFER_SIZE is a finished command; only an impossible
        // residual ends it as an error.
        if (outcome == EFI_PROTOCOL_ERROR) return outcome;
      }
      return {};
    }
    case kOpReadyToTransfer: {
      if (header.Read32(kTaskTagOffset) != task.task_tag) return EFI_PROTOCOL_ERROR;
      // An R2T shows the next StatSN without using it up, so it is compared but not advanced.
      if (header.Read32(kStatSnOffset) != connection_.exp_stat_sn) return EFI_PROTOCOL_ERROR;
      TRY(CheckStatusSequence(task.expected_sequence, header.Read32(kDataSnOffset)));
      const uint32_t offset = header.Read32(kBufferOffsetOffset);
      const uint32_t length = header.Read32(kDesiredLengthOffset);
      // Zero for a read, so that any R2T is then refused by the range check.
      const uint32_t out_length = writes ? packet.OutTransferLength : 0;
      // A request for nothing would leave a sequence without its final PDU.
      if (length == 0 || uint64_t{offset} + length > out_length || length > parameters_.max_burst_length) {
        return EFI_PROTOCOL_ERROR;
      }
      // The target's transfer tag goes back in every Data-Out, which lets the target match the
      // data to this request.
      return TransmitIscsiPdu(lun, task, static_cast<const uint8_t*>(packet.OutDataBuffer),
                              header.Read32(kTargetTransferTagOffset), offset, length);
    }
    case kOpScsiResponse: {
      if (header.Read32(kTaskTagOffset) != task.task_tag) return EFI_PROTOCOL_ERROR;
      TRY(CheckStatusSequence(connection_.exp_stat_sn, header.Read32(kStatSnOffset)));
      UpdateCommandWindow(header.Read32(kExpCmdSnOffset), header.Read32(kMaxCmdSnOffset));
      task.status_received = true;
      packet.HostAdapterStatus = header.Byte(kResponseOffset);
      // The target failed the command, whatever its status says.
      if (packet.HostAdapterStatus != 0) return EFI_DEVICE_ERROR;
      packet.TargetStatus = header.Byte(kStatusOffset);
      const bool bidirectional_overflow = (flags & kBidirectionalOverflowBit) != 0;
      const bool bidirectional_underflow = (flags & kBidirectionalUnderflowBit) != 0;
      const bool overflow = (flags & kOverflowBit) != 0;
      const bool underflow = (flags & kUnderflowBit) != 0;
      if ((bidirectional_overflow && bidirectional_underflow) || (overflow && underflow)) return EFI_PROTOCOL_ERROR;
      // The packet changes only once the whole response has been found sound.
      uint32_t in_length = packet.InTransferLength;
      uint32_t out_length = packet.OutTransferLength;
      EFI_STATUS lengths = EFI_SUCCESS;
      // Lets both residuals be applied even if the first reports an overflow: that result is
      // remembered in lengths, and only a protocol error stops.
      const auto apply = [&lengths](uint32_t& length, uint32_t residual, bool grows) -> Result<void> {
        const Result<void> applied = ApplyResidual(length, residual, grows);
        if (!applied && applied.error() == EFI_PROTOCOL_ERROR) return EFI_PROTOCOL_ERROR;
        if (!applied) lengths = applied.error();
        return {};
      };
      // In a bidirectional command these bits describe the read half, and the ordinary pair below
      // describes the write half.
      if (bidirectional_overflow || bidirectional_underflow) {
        TRY(apply(in_length, header.Read32(kBidirectionalResidualOffset), bidirectional_overflow));
      }
      if (overflow || underflow) TRY(apply(writes ? out_length : in_length, header.Read32(kResidualOffset), overflow));
      size_t sense_length = 0;
      if (!pdu.data.empty()) {
        if (pdu.data.size() < kSenseLengthSize) return EFI_PROTOCOL_ERROR;
        // The segment starts with a big-endian length of the sense data. The copy is limited by
        // that length, by the bytes that really came and by the caller's buffer: 18 bytes
        // announced and received with room for 8 gives 8. A null buffer gives zero.
        sense_length = std::min<size_t>({std::byteswap(Load<uint16_t>(pdu.data)), pdu.data.size() - kSenseLengthSize,
                                         packet.SenseData == nullptr ? size_t{0} : packet.SenseDataLength});
        MemoryMove(MutableBytesAt(packet.SenseData, sense_length),
                   Bytes(pdu.data).subspan(kSenseLengthSize, sense_length));
      }
      // Fits a byte because it never exceeds the length the caller gave. Without sense data it
      // becomes zero, so the caller does not read old bytes as new.
      packet.SenseDataLength = uint8_t(sense_length);
      packet.InTransferLength = in_length;
      packet.OutTransferLength = out_length;
      outcome = lengths;
      return {};
    }
    case kOpNopIn:
      // With the reserved tag the target's StatSN is only shown and not used up, so it must equal
      // the expected one and is not advanced. Any other tag uses a number like a normal response.
      if (header.Read32(kTaskTagOffset) != kReservedTag) {
        TRY(CheckStatusSequence(connection_.exp_stat_sn, header.Read32(kStatSnOffset)));
      } else if (header.Read32(kStatSnOffset) != connection_.exp_stat_sn) {
        return EFI_PROTOCOL_ERROR;
      }
      UpdateCommandWindow(header.Read32(kExpCmdSnOffset), header.Read32(kMaxCmdSnOffset));
      return {};
    default:
      // Vendor PDUs are skipped and the command goes on waiting. Other opcodes, an asynchronous
      // message or a reject among them, end the command.
      if (header.Opcode() >= kOpFirstVendor && header.Opcode() <= kOpLastVendor) return {};
      return EFI_PROTOCOL_ERROR;
  }
}

// Sends one sequence of Data-Out PDUs, either the unsolicited rest of the first burst or the
// answer to one R2T. With a length of 20000 and segments of 8192 the pieces are 8192, 8192 and
// 3616, and only the last is marked final.
Result<void> IscsiSession::TransmitIscsiPdu(const std::array<uint8_t, 8>& lun, IscsiTask& task, const uint8_t* out_data,
                                            uint32_t target_transfer_tag, uint32_t offset, uint32_t length) {
  // DataSN starts at zero for each sequence and not for each command. The segment size must not be
  // zero, or the remaining length would never shrink.
  for (uint32_t data_sn = 0; length > 0; ++data_sn) {
    const uint32_t piece = std::min(length, connection_.max_recv_data_segment_length);
    BasicHeader header;
    header.SetByte(0, kOpScsiDataOut);
    header.SetByte(kFlagsOffset, piece == length ? kFinalBit : 0);
    header.SetDataLength(piece);
    // The LUN accompanies only a real transfer tag; unsolicited data is matched by its task tag.
    if (target_transfer_tag != kReservedTag) header.SetBytes(kLunOffset, lun);
    header.Write32(kTaskTagOffset, task.task_tag);
    header.Write32(kTargetTransferTagOffset, target_transfer_tag);
    header.Write32(kExpStatSnOffset, connection_.exp_stat_sn);
    header.Write32(kDataSnOffset, data_sn);
    // Counted from the start of the whole output buffer, not from the start of this sequence.
    header.Write32(kBufferOffsetOffset, offset);
    TRY(SendPdu(header, {}, Bytes(out_data + offset, piece)));
    offset += piece;
    length -= piece;
  }
  return {};
}

}  // namespace lumvo::network::iscsi
