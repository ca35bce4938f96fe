// The TCG event log in its crypto-agile format: the banks' digests, a record per measurement, and the records that
// one phase hands to the next. Nothing here talks to the TPM.
#pragma once

#include <array>

#include "base/memory/byte_reader.h"
#include "base/memory/bytes.h"
#include "base/result/result.h"
#include "uefi/industry/tcg_event_log.h"
#include "uefi/industry/tpm.h"
#include "uefi/protocol/tcg2.h"

namespace lumvo::inline base::tpm {

// The banks that the firmware can hash, as TCG2's bitmap names them.
inline constexpr uint32_t kHashableBanks = 0xF;  // SHA-1, SHA-256, SHA-384, SHA-512

// 0 for an algorithm that the firmware does not know.
size_t BankDigestSize(uint16_t algorithm);
// TCG2's bit for a bank, 0 for an algorithm without one.
uint32_t BankBit(uint16_t algorithm);
// The algorithm of one of TCG2's bits.
uint16_t BankAlgorithm(uint32_t bit);

// One digest in each bank of a measurement, in the order of TCG2's bits.
struct DigestSet {
  struct Digest {
    uint16_t algorithm;
    std::array<uint8_t, SHA512_DIGEST_SIZE> bytes;

    Bytes View() const { return std::span(bytes).first(BankDigestSize(algorithm)); }
  };

  size_t count = 0;
  std::array<Digest, 4> digests{};

  // Every bank of the bitmap that the firmware knows, each digest zero.
  static DigestSet ForBanks(uint32_t banks);
  uint32_t Banks() const;
};

// A record as it stands in the log: PCR, type, the digests (TPML_DIGEST_VALUES), then the event's size and data.
struct EventRecord {
  uint32_t pcr;
  uint32_t type;
  DigestSet digests;
  Bytes data;

  size_t Size() const;
  // EFI_BUFFER_TOO_SMALL when it does not fit.
  Result<size_t> WriteTo(MutableBytes buffer) const;
  // A record whose banks are exactly those given, each digest of its algorithm's size.
  static Result<EventRecord> Read(ByteReader& reader, uint32_t banks);
};

// The log in memory that the operating system is given: the Spec ID event, then the records. A record that does not
// fit is left out and marks the log truncated; the PCRs are extended all the same.
class EventLog {
 public:
  // Writes the Spec ID event for the banks. EFI_BUFFER_TOO_SMALL if even that does not fit.
  static Result<EventLog> Open(MutableBytes area, uint32_t banks);

  // The record's bytes in the log, or EFI_OUT_OF_RESOURCES once the log is full.
  Result<Bytes> Append(const EventRecord& record);

  const uint8_t* Start() const { return area_.data(); }
  // The last record, or the Spec ID event while there is none.
  const uint8_t* LastEntry() const { return area_.data() + last_; }
  size_t Used() const { return used_; }
  bool Truncated() const { return truncated_; }

 private:
  explicit EventLog(MutableBytes area) : area_(area) {}

  MutableBytes area_;
  size_t used_ = 0;
  size_t last_ = 0;
  bool truncated_ = false;
};

// The copy of the records logged after the operating system's loader first read the log, in the configuration
// table that the operating system finds: a header with the count, then the records.
class FinalEvents {
 public:
  static Result<FinalEvents> Open(MutableBytes area);

  // EFI_OUT_OF_RESOURCES once the table is full.
  Result<void> Append(Bytes record);

 private:
  explicit FinalEvents(MutableBytes area) : area_(area) {}

  MutableBytes area_;
  size_t used_ = 0;
};

}  // namespace lumvo::inline base::tpm
