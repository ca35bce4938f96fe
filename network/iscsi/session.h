// One iSCSI session of an attempt over a transport: the login through security and operational negotiation to the
// full feature phase, with redirection and connect retries, and SCSI commands run on it one at a time.
#pragma once

#include <array>
#include <string_view>

#include "base/containers/buffer.h"
#include "network/iscsi/attempt_record.h"
#include "network/iscsi/chap.h"
#include "network/iscsi/key_text.h"
#include "network/iscsi/pdu.h"
#include "network/iscsi/transport.h"
#include "uefi/protocol/ext_scsi_pass_thru.h"

namespace lumvo::network::iscsi {

enum class SessionState : uint8_t { kFree = 0, kLoggedIn = 1, kFailed = 2 };

// The limits of what a target may make the initiator hold or send.
inline constexpr uint64_t kLoginPduTimeout = 30 * kSecond;
inline constexpr size_t kLoginTextLimit = 64 * 1024;
inline constexpr size_t kSegmentLimit = 64 * 1024;
inline constexpr uint32_t kLoginRequestLimit = 16;
inline constexpr uint32_t kSmallestSegmentLength = 512;
inline constexpr uint32_t kLargestSegmentLength = (1u << 24) - 1;
inline constexpr uint32_t kOwnMaxRecvDataSegmentLength = 65536;
inline constexpr uint32_t kInitialMaxRecvDataSegmentLength = 8192;
inline constexpr size_t kLoginRequestTextLimit = 8192;

// Sequence numbers compare in serial arithmetic.
enum class SerialOrder { kEqual, kAhead, kBehind };
constexpr SerialOrder CompareSerial(uint32_t number, uint32_t expected) {
  const uint32_t distance = number - expected;
  if (distance == 0) return SerialOrder::kEqual;
  return distance <= 0x80000000u ? SerialOrder::kAhead : SerialOrder::kBehind;
}

// Equal: the expected number moves on. Ahead: EFI_PROTOCOL_ERROR. Behind: EFI_NOT_READY.
Result<void> CheckStatusSequence(uint32_t& expected, uint32_t number);

struct OperationalParameters {
  uint32_t max_connections = 1;
  bool initial_r2t = false;
  bool immediate_data = true;
  uint32_t max_burst_length = 262144;
  uint32_t first_burst_length = 65536;
  uint32_t default_time2_wait = 2;
  uint32_t default_time2_retain = 20;
  uint32_t max_outstanding_r2t = 1;
  bool data_pdu_in_order = true;
  bool data_sequence_in_order = true;
  uint32_t error_recovery_level = 0;
};

class IscsiSession {
 public:
  // The attempt and the initiator name are copied; texts are read within their fields.
  IscsiSession(IscsiTransport& transport, const IscsiAttemptRecord& attempt, std::string_view initiator_name);
  IscsiSession(const IscsiSession&) = delete;
  IscsiSession& operator=(const IscsiSession&) = delete;
  ~IscsiSession();

  // Connects and logs in, following one redirection and retrying connects that time out. A failed login leaves no
  // connection behind; the state becomes logged in only when all else has succeeded.
  Result<void> RunIscsiLogin();

  // One SCSI request on the logged-in session: EFI_NOT_READY while the command window is closed, EFI_BAD_BUFFER_SIZE
  // with the lengths corrected for an overflow, EFI_TIMEOUT when 4 x its timeout passes.
  Result<void> RunScsiCommandOnSession(const std::array<uint8_t, 8>& lun,
                                       EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet);

  // Resets the connection of a logged-in session, which is failed from then on.
  void DropIscsiSession();

  // The values of a new session, keeping its state, for a login that reinstates it.
  void Reinitialise();

  SessionState State() const { return state_; }
  const IscsiAttemptRecord& Attempt() const { return attempt_; }
  uint16_t TargetPortalGroupTag() const { return target_portal_group_tag_; }
  uint16_t Tsih() const { return tsih_; }
  const OperationalParameters& Parameters() const { return parameters_; }
  uint32_t TargetMaxRecvDataSegmentLength() const { return connection_.max_recv_data_segment_length; }
  // Where the last login went, after any redirection.
  const IscsiPortal& CurrentPortal() const { return portal_; }

 private:
  struct IscsiConnection {
    uint8_t current_stage = 0;
    uint8_t next_stage = 1;
    uint8_t chap_step = 0;
    bool partial_response = false;
    bool transit_initiated = false;
    bool parameters_negotiated = false;
    bool response_seen = false;
    uint32_t requests_sent = 0;
    uint16_t id = 0;
    uint32_t exp_stat_sn = 0;
    uint32_t max_recv_data_segment_length = kInitialMaxRecvDataSegmentLength;
    Buffer response_text;
    const ChapAlgorithm* chap_algorithm = nullptr;
  };

  // Where a received Data-In's data goes.
  struct InBuffer {
    uint8_t* data;
    uint32_t length;
  };

  struct ReceivedPdu {
    BasicHeader header;
    Buffer data;
  };

  struct IscsiTask {
    uint32_t task_tag;
    uint32_t expected_sequence = 0;
    bool status_received = false;
  };

  // Where a redirection took the login, beside the attempt's own target.
  struct Redirection {
    bool host_name;
    std::array<uint8_t, 16> address;
    uint16_t port;
    std::string_view name;
  };

  Result<void> LoginWithRetries();
  Result<void> ConnectAndLogIn();
  Result<void> ResolvePortal();
  Result<void> RunLoginExchange();
  Result<void> SendLoginRequest();
  Result<void> AddSecurityKeys(BufferBuilder& text, bool& transit);
  Result<void> ProcessLoginResponse(const ReceivedPdu& response);
  Result<void> HandleSecurityResponse(KeyValueList& keys);
  Result<void> NegotiateOperationalKeys(KeyValueList& keys);
  Result<void> FollowRedirection(const ReceivedPdu& response);
  Result<Redirection> ParseTargetAddress(std::string_view value) const;

  Result<ReceivedPdu> CollectIscsiPdu(const InBuffer* in_buffer, uint64_t deadline);
  Result<void> SendPdu(const BasicHeader& header, Bytes extra_header, Bytes data);
  Result<void> TransmitIscsiPdu(const std::array<uint8_t, 8>& lun, IscsiTask& task, const uint8_t* out_data,
                                uint32_t target_transfer_tag, uint32_t offset, uint32_t length);
  Result<void> HandleCommandPdu(const ReceivedPdu& pdu, IscsiTask& task, const std::array<uint8_t, 8>& lun,
                                EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET& packet, EFI_STATUS& outcome);
  void UpdateCommandWindow(uint32_t exp_cmd_sn, uint32_t max_cmd_sn);
  void DismantleIscsiConnection();

  IscsiTransport& transport_;
  const IscsiAttemptRecord attempt_;
  std::array<char, sizeof(IscsiAttemptRecord::target_name)> initiator_name_{};
  size_t initiator_name_length_ = 0;

  SessionState state_ = SessionState::kFree;
  IscsiPortal portal_{};
  bool route_by_host_name_ = false;
  std::array<char, sizeof(IscsiAttemptRecord::target_url)> host_name_{};
  size_t host_name_length_ = 0;

  uint16_t tsih_ = 0;
  uint32_t cmd_sn_ = 1;
  uint32_t exp_cmd_sn_ = 0;
  uint32_t max_cmd_sn_ = 0;
  uint32_t task_tag_ = 1;
  uint16_t next_connection_id_ = 1;
  uint16_t target_portal_group_tag_ = 0;
  OperationalParameters parameters_;
  bool connected_ = false;
  IscsiConnection connection_;

  // CHAP's values of the last login; wiped with the session.
  uint32_t received_identifier_ = 0;
  std::array<uint8_t, kChapChallengeLimit> received_challenge_{};
  size_t received_challenge_length_ = 0;
  std::array<uint8_t, kChapLargestDigest> response_{};
  uint8_t sent_identifier_ = 0;
  std::array<uint8_t, kChapLargestDigest> sent_challenge_{};
};

}  // namespace lumvo::network::iscsi
