// Drives one connection of the core's TCP over IPv4 from the station 192.0.2.5, polling as a loader that waits on
// nothing else would, and prints what it sees:
//   tcpprobe.efi fetch ADDRESS PORT COUNT   sends "GET COUNT\n", reads until the peer closes, and prints the count
//                                           and CRC-32 of what came, then closes in order
//   tcpprobe.efi send ADDRESS PORT COUNT    sends "PUT COUNT\n" and COUNT bytes of a pattern, prints the peer's
//                                           answer, and closes
#include "base/memory/crc32.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "tests/images/arguments.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/tcp4.h"

namespace lumvo {
namespace {

constexpr uint32_t kStation = 0xC0000205;  // 192.0.2.5
constexpr uint32_t kMask = 0xFFFFFF00;
constexpr uint32_t kBufferSize = 2 << 20;
constexpr uint64_t kPatience = 30;  // Seconds for any one step.
constexpr size_t kReadSize = 64 << 10;

// One TCP child of the first interface, with a token of each kind; removed again at the end.
class Connection {
 public:
  static Result<Connection*> Open(uint32_t remote, uint16_t port) {
    const auto handles = TRY(HandlesWith(EFI_TCP4_PROTOCOL::kServiceBindingGuid));
    if (handles.empty()) return EFI_NOT_FOUND;
    Box<Connection> connection = TRY(MakeBox<Connection>());
    connection->controller_ = handles[0];
    connection->handle_ = TRY(CreateChildViaServiceBinding(handles[0], EFI_TCP4_PROTOCOL::kServiceBindingGuid));
    connection->tcp_ = TRY(ProtocolOn<EFI_TCP4_PROTOCOL>(connection->handle_));
    for (bool* flag : {&connection->connected_, &connection->sent_, &connection->received_, &connection->closed_})
      TRY(connection->events_.Append(TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlag, flag}))));
    EFI_TCP4_OPTION option{
        .ReceiveBufferSize = kBufferSize, .SendBufferSize = kBufferSize, .DataRetries = 6, .EnableWindowScaling = true};
    const EFI_TCP4_CONFIG_DATA config{.TypeOfService = 8,
                                      .TimeToLive = 255,
                                      .AccessPoint = {.UseDefaultAddress = false,
                                                      .StationAddress = Ipv4ToNetwork(kStation),
                                                      .SubnetMask = Ipv4ToNetwork(kMask),
                                                      .StationPort = 0,
                                                      .RemoteAddress = Ipv4ToNetwork(remote),
                                                      .RemotePort = port,
                                                      .ActiveFlag = true},
                                      .ControlOption = &option};
    EFI_TCP4_PROTOCOL& tcp = *connection->tcp_;
    TRY(tcp.Configure(&tcp, &config));
    connection->connect_.CompletionToken.Event = connection->events_[0].Get();
    TRY(tcp.Connect(&tcp, &connection->connect_));
    TRY(connection->WaitFor(connection->connected_));
    TRY(connection->connect_.CompletionToken.Status);
    return connection.Release();
  }

  ~Connection() {
    if (tcp_ != nullptr) Ignore(tcp_->Configure(tcp_, nullptr));
    if (handle_ != nullptr)
      Ignore(DestroyChildViaServiceBinding(controller_, EFI_TCP4_PROTOCOL::kServiceBindingGuid, handle_));
  }

  Result<void> Send(Bytes bytes) {
    EFI_TCP4_TRANSMIT_DATA data{
        .Push = true,
        .Urgent = false,
        .DataLength = static_cast<uint32_t>(bytes.size()),
        .FragmentCount = 1,
        .FragmentTable = {{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())}}};
    EFI_TCP4_IO_TOKEN token{.CompletionToken = {events_[1].Get(), EFI_NOT_READY}, .Packet = {.TxData = &data}};
    sent_ = false;
    TRY(tcp_->Transmit(tcp_, &token));
    TRY(WaitFor(sent_));
    return token.CompletionToken.Status;
  }

  // What came, up to the buffer's size; EFI_CONNECTION_FIN once the peer closed and all was read.
  Result<size_t> Receive(MutableBytes buffer) {
    EFI_TCP4_RECEIVE_DATA data{.UrgentFlag = false,
                               .DataLength = static_cast<uint32_t>(buffer.size()),
                               .FragmentCount = 1,
                               .FragmentTable = {{static_cast<uint32_t>(buffer.size()), buffer.data()}}};
    EFI_TCP4_IO_TOKEN token{.CompletionToken = {events_[2].Get(), EFI_NOT_READY}, .Packet = {.RxData = &data}};
    received_ = false;
    TRY(tcp_->Receive(tcp_, &token));
    TRY(WaitFor(received_));
    TRY(token.CompletionToken.Status);
    return data.DataLength;
  }

  Result<void> Close() {
    EFI_TCP4_CLOSE_TOKEN token{.CompletionToken = {events_[3].Get(), EFI_NOT_READY}, .AbortOnClose = false};
    closed_ = false;
    TRY(tcp_->Close(tcp_, &token));
    TRY(WaitFor(closed_));
    return token.CompletionToken.Status;
  }

 private:
  static void SetFlag(EFI_EVENT, void* flag) { *static_cast<bool*>(flag) = true; }

  // Polls until the token's event has come, for at most the patience.
  Result<void> WaitFor(const bool& done) {
    const Event timer = TRY(Event::CreateTimer(TimerRelative, Seconds(kPatience)));
    while (!done) {
      if (timer.Check()) return EFI_TIMEOUT;
      Ignore(tcp_->Poll(tcp_));
    }
    return {};
  }

  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_TCP4_PROTOCOL* tcp_ = nullptr;
  Vector<Event> events_;
  bool connected_ = false, sent_ = false, received_ = false, closed_ = false;
  EFI_TCP4_CONNECTION_TOKEN connect_{};
};

// Sends the request line "WORD COUNT\n".
Result<void> Ask(Connection& connection, std::string_view word, Text count) {
  uint8_t request[32]{};
  size_t length = 0;
  for (const char each : word) request[length++] = static_cast<uint8_t>(each);
  request[length++] = ' ';
  for (const CHAR16 digit : count) {
    if (length + 1 == sizeof request) return EFI_INVALID_PARAMETER;
    request[length++] = static_cast<uint8_t>(digit);
  }
  request[length++] = '\n';
  return connection.Send(Bytes(request).first(length));
}

Result<void> Fetch(Connection& connection, Text count) {
  TRY(Ask(connection, "GET", count));
  Buffer buffer = TRY(Buffer::OfSize(kReadSize));
  uint64_t total = 0;
  uint32_t crc = 0;
  for (;;) {
    const Result<size_t> got = connection.Receive(buffer);
    if (!got && got.error() == EFI_CONNECTION_FIN) break;
    const size_t size = TRY(got);
    crc = Crc32(Bytes(buffer).first(size), crc);
    total += size;
  }
  PrintToConsole(u"received %ld bytes, crc %08x\r\n", total, crc);
  return {};
}

Result<void> SendPattern(Connection& connection, Text count) {
  const uint64_t total = TRY(ParseDecimalUint64(count).Checked());
  TRY(Ask(connection, "PUT", count));
  Buffer buffer = TRY(Buffer::OfSize(kReadSize));
  uint32_t crc = 0;
  for (uint64_t sent = 0; sent < total;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - sent));
    for (size_t index = 0; index < size; ++index) buffer[index] = static_cast<uint8_t>((sent + index) % 251);
    crc = Crc32(Bytes(buffer).first(size), crc);
    TRY(connection.Send(Bytes(buffer).first(size)));
    sent += size;
  }
  PrintToConsole(u"sent %ld bytes, crc %08x\r\n", total, crc);
  // The peer answers once it has read everything.
  const size_t size = TRY(connection.Receive(buffer));
  PrintToConsole(u"answer: %a\r\n", std::string_view(reinterpret_cast<const char*>(buffer.data()), size));
  return {};
}

Result<void> Run(Text command, Text address, Text port_text, Text count) {
  const uint32_t remote = TRY(tests::ParseArgumentIpv4(address));
  const uint16_t port = TRY(tests::ParseArgumentPort(port_text));
  Box<Connection> connection = Box<Connection>::Adopt(TRY(Connection::Open(remote, port)));
  PrintToConsole(u"connected\r\n");
  if (command == u"fetch")
    TRY(Fetch(*connection, count));
  else
    TRY(SendPattern(*connection, count));
  const Result<void> closed = connection->Close();
  PrintToConsole(u"closed: %r\r\n", closed.Status());
  return closed;
}

}  // namespace

EFI_STATUS Main() {
  const Vector<Text> words = tests::ImageArguments();
  Result<void> outcome = EFI_INVALID_PARAMETER;
  if (words.size() == 4 && (words[0] == u"fetch" || words[0] == u"send"))
    outcome = Run(words[0], words[1], words[2], words[3]);
  PrintToConsole(u"probe: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
