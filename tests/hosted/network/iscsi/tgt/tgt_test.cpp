// The session against tgt, a target that others wrote: in a network namespace of this process's own, over loopback
// sockets. tgt checks CHAP_A 7 as SHA-1, so a relay in the socket rewrites the offer to MD5 alone, at the same length.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "network/iscsi/pass_thru.h"
#include "network/iscsi/session.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// Runs the initiator's session against real tgtd processes over loopback TCP. The suite enters a
// network namespace and starts two daemons there; each test then creates its own target and
// backing file through tgtadm, logs in through SocketTransport and removes both at the end.
// Transfers go through the session, and the backing file is read directly as a second witness. The
// suite's control ports are shared by all tests, so target numbers and user names must differ from
// test to test.
constexpr uint16_t kPort = 3260;
constexpr std::string_view kInitiator = "iqn.2020-01.test:initiator";
constexpr size_t kDiskSize = 4 * 1024 * 1024;
constexpr int kReadyTries = 200;

// A TCP stream to a loopback portal.
class SocketTransport : public IscsiTransport {
 public:
  // Tests declare the transport before the session, so the session is destroyed first, while its
  // transport still exists.
  ~SocketTransport() { Disconnect(); }

  bool rewrite_chap_offer = false;

  uint64_t Now() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Time is counted in units of 100 nanoseconds, as in UEFI, so the nanoseconds are divided by
    // 100. The monotonic clock keeps deadlines right when the wall clock is set.
    return uint64_t(now.tv_sec) * kSecond + uint64_t(now.tv_nsec) / 100;
  }

  Result<void> Connect(const IscsiPortal& portal, uint64_t timeout) override {
    Disconnect();
    // Every operation is non-blocking and waits in Wait instead, which is what lets a deadline end
    // it.
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (socket_ < 0) return EFI_DEVICE_ERROR;
    const int one = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(portal.port);
    std::memcpy(&address.sin_addr, portal.address, 4);
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on in the
    // background. A socket that fails here or below stays open until the next Connect or the
    // destructor closes it.
    if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
      return EFI_NO_RESPONSE;
    }
    if (!Wait(POLLOUT, Now() + timeout)) return EFI_TIMEOUT;
    int error = 0;
    socklen_t size = sizeof(error);
    // A socket becomes writable when the handshake fails as well as when it succeeds; SO_ERROR
    // tells which.
    getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? Result<void>() : EFI_NO_RESPONSE;
  }

  Result<void> Send(std::span<const Bytes> pieces) override {
    // The pieces are joined first, so the offer is found even if it spans two of them, and small
    // pieces do not leave as separate segments under TCP_NODELAY.
    std::vector<uint8_t> bytes;
    for (const Bytes piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (rewrite_chap_offer) {
      const std::string_view offer = "CHAP_A=7,5";
      auto found = std::search(bytes.begin(), bytes.end(), offer.begin(), offer.end());
      // Index 7 is the first digit after "CHAP_A=", so the offer becomes "CHAP_A=5,5". The length
      // in the PDU header was fixed before this point, so the text must not grow or shrink.
      if (found != bytes.end()) found[7] = '5';
    }
    for (size_t done = 0; done < bytes.size();) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
      // end the test program.
      const ssize_t count = send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (count > 0) {
        // send may take only part of the bytes, so the loop goes on from where it stopped.
        done += size_t(count);
      } else if (errno != EAGAIN || !Wait(POLLOUT, kNoDeadline)) {
        return EFI_ABORTED;
      }
    }
    return {};
  }

  Result<void> Receive(MutableBytes bytes, uint64_t deadline) override {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t count = recv(socket_, bytes.data() + done, bytes.size() - done, 0);
      if (count > 0) {
        done += size_t(count);
      } else if (count == 0 || errno != EAGAIN) {
        return EFI_ABORTED;
      } else if (!Wait(POLLIN, deadline)) {
        return EFI_TIMEOUT;
      }
    }
    return {};
  }

  void Disconnect() override {
    if (socket_ < 0) return;
    // Lingering for zero seconds makes close send a reset and drop unsent data, so the connection
    // ends at once and leaves no TIME_WAIT state behind.
    const linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(socket_);
    // Marks the socket as gone, so that a second call, such as the destructor's, does not close a
    // descriptor that may have been given out again.
    socket_ = -1;
  }

  Result<void> LookUpHostName(std::string_view, bool, MutableBytes) override { return EFI_NOT_FOUND; }

 private:
  bool Wait(short events, uint64_t deadline) {
    for (;;) {
      const uint64_t now = Now();
      if (deadline != kNoDeadline && now >= deadline) return false;
      // Rounded up to whole milliseconds: with a tenth of one left, rounding down would give poll
      // a timeout of 0 and spin until the deadline. Without a deadline, -1 waits for as long as it
      // takes.
      const int milliseconds = deadline == kNoDeadline ? -1 : int((deadline - now + kMillisecond - 1) / kMillisecond);
      pollfd descriptor{.fd = socket_, .events = events, .revents = 0};
      const int ready = poll(&descriptor, 1, milliseconds);
      // An error or hang-up on the socket also counts as ready; the send, recv or getsockopt that
      // follows then reports it.
      if (ready > 0) return true;
      // A signal or an expired poll goes round again, and the remaining time is worked out afresh
      // from the same deadline.
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  int socket_ = -1;
};

// Returns what the command printed, errors included, with "failed: " in front if it exited with
// anything but zero. A command that succeeds in silence gives an empty string, which is what the
// setup steps compare with.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  if (pclose(pipe) != 0) output = "failed: " + output;
  return output;
}

// One tgtd for the suite, inside the process's own network namespace, which goes with the process.
class TgtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This has to come before the forks, because the daemons inherit the namespace. The fixed
    // portal addresses then cannot clash with a target on the host or in another test program.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "a network namespace of its own needs root";
    // A new network namespace starts with its loopback interface down.
    ASSERT_EQ(RunCommand("ip link set lo up"), "");
    // tgtd takes control ports up to a little above 32000, and test programs run side by side.
    const int control = 1000 + getpid() % 15000 * 2;
    control_ = std::to_string(control);
    second_control_ = std::to_string(control + 1);
    daemon_ = StartDaemon(control_, "portal=127.0.0.1:3260");
    second_daemon_ = StartDaemon(second_control_, "portal=127.0.0.2:3261");
  }

  static void TearDownTestSuite() {
    StopDaemon(daemon_, control_);
    StopDaemon(second_daemon_, second_control_);
  }

  // A tgtd listening on the portal, once it answers.
  static pid_t StartDaemon(const std::string& control, const std::string& portal) {
    const pid_t daemon = fork();
    if (daemon == 0) {
      // A test that dies takes the target with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("tgtd", "tgtd", "-f", "-C", control.c_str(), "--iscsi", portal.c_str(), nullptr);
      // Reached only if execlp failed. _exit skips the exit handlers and buffered output that the
      // child copied from the test program.
      _exit(127);
    }
    // The daemon needs a moment to open its control port, and tgtadm fails until then. 200 tries
    // with pauses of 20 ms give it at least 4 seconds.
    for (int tries = 0; tries < kReadyTries; ++tries) {
      if (!Tgtadm("--op show --mode target", control).starts_with("failed")) return daemon;
      usleep(20'000);
    }
    ADD_FAILURE() << "tgtd did not answer";
    // The process number is returned even after a failure, so that TearDownTestSuite can still
    // stop the daemon.
    return daemon;
  }

  static void StopDaemon(pid_t& daemon, const std::string& control) {
    // A daemon that was never started is still -1. Without this check, kill and waitpid would take
    // a negative number as a group of processes.
    if (daemon <= 0) return;
    // tgtd leaves on being told so, and ignores SIGTERM.
    Ignore(Tgtadm("--op delete --mode system", control));
    for (int tries = 0; tries < kReadyTries; ++tries) {
      // waitpid with WNOHANG both asks whether the daemon has left and reaps it, so no zombie
      // remains.
      if (waitpid(daemon, nullptr, WNOHANG) == daemon) {
        daemon = -1;
        break;
      }
      usleep(20'000);
    }
    if (daemon > 0) {
      kill(daemon, SIGKILL);
      waitpid(daemon, nullptr, 0);
    }
    // The namespace covers the network, not the file system, so the control socket and its lock
    // file lie in the host's directory and have to be removed by hand.
    std::filesystem::remove("/var/run/tgtd/socket." + control);
    std::filesystem::remove("/var/run/tgtd/socket." + control + ".lock");
  }

  // The default argument is read at each call, so it names the port that SetUpTestSuite chose, not
  // the empty string of static initialization.
  static std::string Tgtadm(const std::string& arguments, const std::string& control = control_) {
    return RunCommand("tgtadm -C " + control + " --lld iscsi " + arguments);
  }

  // The same target, with its backing file, on the second tgtd.
  void ServeOnSecondTarget() {
    // Target numbers belong to one daemon, so the same number and name can be used again on the
    // second. Both serve the same file, so data read after a redirection can be checked against
    // Backing.
    ASSERT_EQ(Tgtadm("--op new --mode target --tid " + tid_ + " -T " + name_, second_control_), "");
    ASSERT_EQ(Tgtadm("--op new --mode logicalunit --tid " + tid_ + " --lun 1 -b " + backing_.string(), second_control_),
              "");
    ASSERT_EQ(Tgtadm("--op bind --mode target --tid " + tid_ + " -I ALL", second_control_), "");
  }

  void SetUp() override {
    static int next_target = 1;
    // The counter lives as long as the program, so no test reuses a number, and with it no target
    // name, user name or file name.
    tid_ = std::to_string(next_target++);
    name_ = "iqn.2020-01.test:disk" + tid_;
    backing_ = std::filesystem::temp_directory_path() / ("lumvo-iscsi-" + control_ + "-" + tid_ + ".img");
    std::vector<char> pattern(kDiskSize);
    for (size_t index = 0; index < pattern.size(); ++index) pattern[index] = char(index * 13 + index / 512);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // tgtd opens the file below.
    std::ofstream(backing_, std::ios::binary).write(pattern.data(), std::streamsize(pattern.size()));
    ASSERT_EQ(Tgtadm("--op new --mode target --tid " + tid_ + " -T " + name_), "");
    ASSERT_EQ(Tgtadm("--op new --mode logicalunit --tid " + tid_ + " --lun 1 -b " + backing_.string()), "");
    ASSERT_EQ(Tgtadm("--op bind --mode target --tid " + tid_ + " -I ALL"), "");
  }

  void TearDown() override {
    Ignore(Tgtadm("--op delete --force --mode target --tid " + tid_));
    // Most tests put nothing on the second daemon, so this usually fails, and the result is
    // ignored. Both targets go before the file that backs them.
    Ignore(Tgtadm("--op delete --force --mode target --tid " + tid_, second_control_));
    std::filesystem::remove(backing_);
  }

  IscsiAttemptRecord Attempt() const {
    IscsiAttemptRecord attempt{};
    attempt.target_port = kPort;
    attempt.connect_timeout = 1000;
    attempt.target_address[0] = 127;
    attempt.target_address[3] = 1;
    Must(SetFieldText(attempt.target_name, name_));
    attempt.boot_lun[1] = 1;
    // The target's number ends the ISID, so each test logs in as a different initiator port.
    const uint8_t isid[] = {0x80, 0, 0, 0, 0, uint8_t(std::stoi(tid_))};
    std::copy(std::begin(isid), std::end(isid), attempt.isid);
    return attempt;
  }

  std::vector<char> Backing() const {
    std::ifstream file(backing_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  static inline std::string control_;
  static inline std::string second_control_;
  static inline pid_t daemon_ = -1;
  static inline pid_t second_daemon_ = -1;
  std::string tid_;
  std::string name_;
  std::filesystem::path backing_;
  Machine machine;
};

// LUN 1 in the eight-byte form, matching --lun 1 in the setup and boot_lun in Attempt.
constexpr std::array<uint8_t, 8> kLun1 = {0, 1, 0, 0, 0, 0, 0, 0};

// Reads (0x28) or writes (0x2A) whole 512-byte blocks with a ten-byte CDB, in which numbers are
// big-endian: block 100 and count 256 put 100 in byte 5, and 1 and 0 in bytes 7 and 8. A target
// status other than zero becomes EFI_DEVICE_ERROR, so callers have one status to check.
EFI_STATUS Transfer(IscsiSession& session, uint8_t operation, uint32_t block, uint16_t count, uint8_t* data) {
  uint8_t cdb[10] = {operation,      0, uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8),
                     uint8_t(block), 0, uint8_t(count >> 8),  uint8_t(count),       0};
  std::array<uint8_t, 18> sense{};
  const bool write = operation == 0x2A;
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{};
  packet.Timeout = 10 * kSecond;
  packet.Cdb = cdb;
  packet.CdbLength = sizeof(cdb);
  packet.SenseData = sense.data();
  packet.SenseDataLength = sizeof(sense);
  packet.DataDirection = write ? EFI_EXT_SCSI_DATA_DIRECTION_WRITE : EFI_EXT_SCSI_DATA_DIRECTION_READ;
  (write ? packet.OutDataBuffer : packet.InDataBuffer) = data;
  (write ? packet.OutTransferLength : packet.InTransferLength) = count * 512u;
  Result<void> outcome = session.RunScsiCommandOnSession(kLun1, packet);
  // A new nexus hears of the target's power-on first.
  constexpr uint8_t kUnitAttention = 6;
  // Only a unit attention is tried again, and only once; any other check condition is a real
  // answer to the command.
  if (outcome && packet.TargetStatus == EFI_EXT_SCSI_STATUS_TARGET_CHECK_CONDITION &&
      (sense[2] & 0xF) == kUnitAttention) {
    // The length is both input and output, so it has to offer the whole buffer again.
    packet.SenseDataLength = sizeof(sense);
    outcome = session.RunScsiCommandOnSession(kLun1, packet);
  }
  if (outcome && packet.TargetStatus != 0) return EFI_DEVICE_ERROR;
  return outcome.Status();
}

TEST_F(TgtTest, WritesAndReadsAMebibyte) {
  SocketTransport transport;
  IscsiSession session(transport, Attempt(), kInitiator);
  ASSERT_OK(session.RunIscsiLogin());
  EXPECT_NE(session.Tsih(), 0);

  // INQUIRY names the unit as tgt's disk.
  uint8_t inquiry[6] = {0x12, 0, 0, 0, 96, 0};
  std::array<uint8_t, 96> identity{};
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{.Timeout = 10 * kSecond,
                                                    .InDataBuffer = identity.data(),
                                                    .OutDataBuffer = nullptr,
                                                    .SenseData = nullptr,
                                                    .Cdb = inquiry,
                                                    .InTransferLength = 96,
                                                    .OutTransferLength = 0,
                                                    .CdbLength = 6,
                                                    .DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_READ,
                                                    .HostAdapterStatus = 0,
                                                    .TargetStatus = 0,
                                                    .SenseDataLength = 0};
  // INQUIRY is answered even while a unit attention is pending, so this first command needs no
  // second try and no sense buffer.
  ASSERT_OK(session.RunScsiCommandOnSession(kLun1, packet));
  EXPECT_EQ(identity[0] & 0x1F, 0);  // A direct-access unit.
  EXPECT_EQ(std::string(identity.begin() + 8, identity.begin() + 11), "IET");

  std::vector<uint8_t> written(1024 * 1024);
  // 4099 does not divide the chunk sizes, so the pattern differs from chunk to chunk: the first
  // starts with 0, the second with 31. Chunks stored in the wrong order would show.
  for (size_t index = 0; index < written.size(); ++index) written[index] = uint8_t(index * 7 + index / 4099);
  for (uint32_t chunk = 0; chunk < 8; ++chunk) {
    // Eight writes of 256 blocks, 128 KiB each, fill blocks 100 to 2147 of the 8192 on the disk.
    ASSERT_OK(Transfer(session, 0x2A, 100 + chunk * 256, 256, written.data() + chunk * 128 * 1024));
  }
  std::vector<uint8_t> read(written.size());
  // The reads take 512 blocks at a time, so each spans two of the writes and the boundaries do not
  // match.
  for (uint32_t chunk = 0; chunk < 4; ++chunk) {
    ASSERT_OK(Transfer(session, 0x28, 100 + chunk * 512, 512, read.data() + chunk * 256 * 1024));
  }
  EXPECT_EQ(read, written);
  const std::vector<char> backing = Backing();
  // Checking the file itself catches an offset error made alike by reads and writes, which reading
  // back alone would hide.
  EXPECT_TRUE(std::equal(written.begin(), written.end(), backing.begin() + 100 * 512,
                         [](uint8_t a, char b) { return a == uint8_t(b); }));
}

TEST_F(TgtTest, ChapOneWayAndMutualThroughTheRelay) {
  const std::string user = "user" + tid_;
  const std::string target_user = "target" + tid_;
  ASSERT_EQ(Tgtadm("--op new --mode account --user " + user + " --password initiator-secret"), "");
  ASSERT_EQ(Tgtadm("--op bind --mode account --tid " + tid_ + " --user " + user), "");
  IscsiAttemptRecord attempt = Attempt();
  attempt.authentication_type = kAuthenticationChap;
  Must(SetFieldText(attempt.chap_name, user));
  Must(SetFieldText(attempt.chap_secret, "initiator-secret"));
  {
    // Each login has its own block, so its connection is closed before the next begins.
    SocketTransport transport;
    transport.rewrite_chap_offer = true;
    IscsiSession session(transport, attempt, kInitiator);
    ASSERT_OK(session.RunIscsiLogin());
  }
  {
    IscsiAttemptRecord wrong = attempt;
    // Only the case of the last letter differs. The target turns the login down, which the session
    // reports as a protocol error.
    Must(SetFieldText(wrong.chap_secret, "initiator-secreT"));
    SocketTransport transport;
    transport.rewrite_chap_offer = true;
    IscsiSession session(transport, wrong, kInitiator);
    EXPECT_STATUS(session.RunIscsiLogin(), EFI_PROTOCOL_ERROR);
  }

  ASSERT_EQ(Tgtadm("--op new --mode account --user " + target_user + " --password target-secret1"), "");
  // The outgoing account is what tgt answers a challenge with. It is bound only now, so the logins
  // above run without it.
  ASSERT_EQ(Tgtadm("--op bind --mode account --tid " + tid_ + " --user " + target_user + " --outgoing"), "");
  attempt.chap_type = kChapMutual;
  Must(SetFieldText(attempt.reverse_chap_secret, "target-secret1"));
  {
    SocketTransport transport;
    transport.rewrite_chap_offer = true;
    IscsiSession session(transport, attempt, kInitiator);
    ASSERT_OK(session.RunIscsiLogin());
    std::vector<uint8_t> block(512);
    ASSERT_OK(Transfer(session, 0x28, 0, 1, block.data()));
  }
  {
    // Here the target accepts the initiator, but its own answer does not fit the secret the
    // initiator holds. It is the session that refuses, hence a different status from the one
    // above.
    Must(SetFieldText(attempt.reverse_chap_secret, "target-secret2"));
    SocketTransport transport;
    transport.rewrite_chap_offer = true;
    IscsiSession session(transport, attempt, kInitiator);
    EXPECT_STATUS(session.RunIscsiLogin(), EFI_SECURITY_VIOLATION);
  }
  // Accounts belong to the daemon, so deleting the target in TearDown would leave them behind.
  Ignore(Tgtadm("--op delete --mode account --user " + user));
  Ignore(Tgtadm("--op delete --mode account --user " + target_user));
}

TEST_F(TgtTest, AConnectionRemovedUnderThePassThruIsLoggedInAgain) {
  SocketTransport transport;
  IscsiSession session(transport, Attempt(), kInitiator);
  ASSERT_OK(session.RunIscsiLogin());
  IscsiPassThru pass_thru(session);
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL& protocol = *pass_thru.Interface();
  const auto read = [&](std::vector<uint8_t>& data) {
    uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 9, 0, 0, 8, 0};
    // The buffer is cleared before each read, so data from an earlier read cannot pass for a new
    // one. 4096 bytes are the 8 blocks in the CDB, starting at block 9.
    data.assign(4096, 0);
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET packet{.Timeout = 10 * kSecond,
                                                      .InDataBuffer = data.data(),
                                                      .OutDataBuffer = nullptr,
                                                      .SenseData = nullptr,
                                                      .Cdb = cdb,
                                                      .InTransferLength = 4096,
                                                      .OutTransferLength = 0,
                                                      .CdbLength = 10,
                                                      .DataDirection = EFI_EXT_SCSI_DATA_DIRECTION_READ,
                                                      .HostAdapterStatus = 0,
                                                      .TargetStatus = 0,
                                                      .SenseDataLength = 0};
    std::array<uint8_t, 16> target{};
    return protocol.PassThru(&protocol, target.data(), pass_thru.BootLun(), &packet, nullptr);
  };
  std::vector<uint8_t> before, after;
  ASSERT_OK(read(before));
  const uint16_t first_tsih = session.Tsih();

  const std::string sessions = Tgtadm("--op show --mode conn --tid " + tid_);
  const size_t at = sessions.find("Session: ");
  ASSERT_NE(at, std::string::npos) << sessions;
  // The number starts 9 characters on, after "Session: ", and stoul stops at the first character
  // that is not a digit. The connection number is found the same way, 12 characters on.
  const std::string sid = std::to_string(std::stoul(sessions.substr(at + 9)));
  const size_t connection = sessions.find("Connection: ");
  ASSERT_NE(connection, std::string::npos) << sessions;
  const std::string cid = std::to_string(std::stoul(sessions.substr(connection + 12)));
  // The connection is removed on the target's side, so the session has not been told of it when
  // the next read begins.
  ASSERT_EQ(Tgtadm("--op delete --mode conn --tid " + tid_ + " --sid " + sid + " --cid " + cid), "");

  ASSERT_OK(read(after));
  EXPECT_EQ(after, before);
  // A new handle shows that the read was served by a fresh login and not by the old session.
  EXPECT_NE(session.Tsih(), first_tsih);
  EXPECT_EQ(session.State(), SessionState::kLoggedIn);
}

TEST_F(TgtTest, FollowsTheTargetsRedirection) {
  // The second daemon must already serve the target when the first begins to redirect, or the
  // login would arrive at a portal without it.
  ServeOnSecondTarget();
  ASSERT_EQ(Tgtadm("--op update --mode target --tid " + tid_ + " --name RedirectAddress --value 127.0.0.2"), "");
  ASSERT_EQ(Tgtadm("--op update --mode target --tid " + tid_ + " --name RedirectPort --value 3261"), "");
  ASSERT_EQ(Tgtadm("--op update --mode target --tid " + tid_ + " --name RedirectReason --value Temporary"), "");
  SocketTransport transport;
  const IscsiAttemptRecord attempt = Attempt();
  IscsiSession session(transport, attempt, kInitiator);
  ASSERT_OK(session.RunIscsiLogin());
  EXPECT_EQ(session.CurrentPortal().address[3], 2);
  EXPECT_EQ(session.CurrentPortal().port, 3261);
  // The redirection changes the portal in use but not the attempt record, compared here byte for
  // byte, so the configured address is kept.
  EXPECT_EQ(ToVector(BytesOf(session.Attempt())), ToVector(BytesOf(attempt)));
  std::vector<uint8_t> block(512);
  ASSERT_OK(Transfer(session, 0x28, 1, 1, block.data()));
  const std::vector<char> backing = Backing();
  EXPECT_TRUE(
      std::equal(block.begin(), block.end(), backing.begin() + 512, [](uint8_t a, char b) { return a == uint8_t(b); }));
}

}  // namespace
}  // namespace lumvo::tests
