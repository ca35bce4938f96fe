// What a session needs of the network: a byte stream to a portal, with a clock for its time limits, and host names
// looked up. The image gives it TCP and DNS; tests give it a socket or a scripted peer.
#pragma once

#include <span>
#include <string_view>

#include "base/memory/bytes.h"

namespace lumvo::network::iscsi {

// Times are in 100 ns units.
inline constexpr uint64_t kMillisecond = 10'000;
inline constexpr uint64_t kSecond = 1'000 * kMillisecond;
inline constexpr uint64_t kNoDeadline = 0;

struct IscsiPortal {
  bool ipv6;
  uint8_t address[16];  // IPv4 uses the first 4 bytes.
  uint16_t port;
};

class IscsiTransport {
 public:
  // A monotonic count of 100 ns units.
  virtual uint64_t Now() = 0;

  // Drops whatever stream there was and connects a new one. EFI_TIMEOUT when the timeout passes first.
  virtual Result<void> Connect(const IscsiPortal& portal, uint64_t timeout) = 0;

  // Sends all the pieces in order on the connected stream.
  virtual Result<void> Send(std::span<const Bytes> pieces) = 0;

  // Fills all of the bytes from the stream. EFI_TIMEOUT once Now() reaches the deadline (unless it is kNoDeadline);
  // the peer's reset or close is an error too.
  virtual Result<void> Receive(MutableBytes bytes, uint64_t deadline) = 0;

  // Resets the stream, if there is one.
  virtual void Disconnect() = 0;

  // The first address of a host name, of the session's IP version.
  virtual Result<void> LookUpHostName(std::string_view name, bool ipv6, MutableBytes address) = 0;

 protected:
  ~IscsiTransport() = default;
};

}  // namespace lumvo::network::iscsi
