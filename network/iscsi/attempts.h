// The attempts as the driver keeps them: each in its "Attempt n" variable, the active ones in "AttemptOrder", and the
// attempts of the cards started so far in memory, with the cards themselves and the counters that Start, the forms
// and the boot table go by. Also the initiator's name, in its variable and behind its protocol.
#pragma once

#include <array>
#include <span>

#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/net/controller.h"
#include "base/services/adapter.h"
#include "base/text/text.h"
#include "network/iscsi/attempt_record.h"
#include "uefi/protocol/iscsi_initiator_name.h"
#include "uefi/runtime_services.h"

namespace lumvo::network::iscsi {

// The vendor of "I_NAME" and of the attempts, and that of the two orders.
inline constexpr EFI_GUID kIscsiConfigVendor = EFI_ISCSI_INITIATOR_NAME_PROTOCOL::kGuid;
inline constexpr EFI_GUID kAttemptOrderVendor = "4B47D616-A8D6-4552-9D44-CCAD2E0F4CF9"_guid;
inline constexpr TerminatedText kInitiatorNameVariable = u"I_NAME";
inline constexpr TerminatedText kAttemptOrderVariable = u"AttemptOrder";
inline constexpr TerminatedText kInitialAttemptOrderVariable = u"InitialAttemptOrder";
inline constexpr uint32_t kAttemptVariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

inline constexpr uint8_t kMaxAttempts = 8;
// The initiator name with its terminator.
inline constexpr size_t kInitiatorNameSize = sizeof(IscsiAttemptRecord::target_name);

inline constexpr uint8_t kAttemptDisabled = 0;
inline constexpr uint8_t kAttemptEnabled = 1;
inline constexpr uint8_t kAttemptEnabledForMpio = 2;

inline constexpr uint16_t kDefaultConnectTimeout = 1000;

// Lower-cases the name in place and checks it: only a-z, 0-9, ':', '-' and '.', at least four characters, beginning
// with "iqn."; EFI_PROTOCOL_ERROR otherwise.
Result<void> NormalizeIscsiName(std::span<char> name);

// Upper-case hexadecimal pairs between colons, and for a VLAN '\' with its id in four lower-case digits, as the
// attempts store the card they belong to. A text longer than the field is cut.
void FormatIscsiMacText(char (&text)[sizeof(IscsiAttemptRecord::mac_text)], Bytes mac, uint16_t vlan_id);

// The record that an attempt slot holds until the user fills it: port 3260, a second to connect, no retry, one-way
// CHAP, not active.
IscsiAttemptRecord DefaultAttempt(uint8_t attempt_index);

// "Attempt n" as a variable name.
Result<String> AttemptVariableName(uint8_t attempt_index);

// One of the two orders; empty when it is absent.
Result<Buffer> ReadAttemptOrder(TerminatedText name);
Result<void> WriteAttemptOrder(TerminatedText name, Bytes order);

// The stored attempt n. EFI_NOT_FOUND when there is none; a record of another size, another index or with a text
// that fills its field reads as the default record.
Result<IscsiAttemptRecord> ReadAttempt(uint8_t attempt_index);
Result<void> WriteAttempt(const IscsiAttemptRecord& attempt);

// Gives each of the 8 slots that "InitialAttemptOrder" lacks a default record and its place there; slots that it
// names, and sound records that it lost, are kept.
Result<void> CreateDefaultAttempts();

// What a card's attempts ask of its services before a Start can serve them: DHCP for an attempt that learns its
// initiator or target from it or is automatic, DNS for one that names its target by host name or learns it through
// DHCP. Only active, enabled attempts of that card count; for DHCP also only those of the IP version.
struct AttemptNeeds {
  bool dhcp = false;
  bool dns = false;
};
AttemptNeeds NeedsOfAttempts(std::span<const IscsiAttemptRecord> attempts, std::string_view mac_text, bool ipv6);
// The same over the attempts that "AttemptOrder" names; none when it is absent or unreadable.
AttemptNeeds NeedsOfStoredAttempts(std::string_view mac_text, bool ipv6);

// The stored initiator name: within its field and terminated, else EFI_NOT_FOUND or EFI_PROTOCOL_ERROR.
Result<AsciiString> ReadInitiatorName();

// A card that iSCSI has been started on.
struct IscsiNicRecord {
  MacAddress mac;
  uint16_t vlan_id;
  uint8_t nic_index;
  uint32_t bus;
  uint32_t device;
  uint32_t function;
  bool ipv6_available;
};

// What the attempts need of those who show them and find their addresses.
class AttemptHooks {
 public:
  // Learns the attempt's addresses and target through DHCP of that IP version; whether that succeeded.
  virtual bool Discover(IscsiAttemptRecord& attempt, bool ipv6) = 0;
  // Gives a newly loaded attempt its entry in setup (its help string).
  virtual Result<void> Show(IscsiAttemptRecord& attempt, const IscsiNicRecord& nic) = 0;
  // The attempts in memory have changed: their entries in setup follow.
  virtual void RefreshMainFormAttempts() = 0;

 protected:
  ~AttemptHooks() = default;
};

class IscsiDriverState {
 public:
  explicit IscsiDriverState(AttemptHooks* hooks = nullptr) : hooks_(hooks) {}
  IscsiDriverState(const IscsiDriverState&) = delete;
  // The setup forms, once they are installed.
  void SetHooks(AttemptHooks* hooks) { hooks_ = hooks; }
  AttemptHooks* Hooks() const { return hooks_; }
  IscsiDriverState& operator=(const IscsiDriverState&) = delete;

  // The card of that address and VLAN becomes the current one; a card not seen before gets the next index.
  Result<IscsiNicRecord*> NoteNic(const MacAddress& mac, uint16_t vlan_id, uint32_t bus, uint32_t device,
                                  uint32_t function);
  IscsiNicRecord* LookUpNicRecord(uint8_t nic_index);
  IscsiNicRecord* CurrentNic() { return LookUpNicRecord(current_nic_index); }

  // Loads the current card's active attempts that are not in memory yet and refreshes those that are, for a Start
  // of that IP version; EFI_NOT_FOUND when there is no order, or, without MPIO, no enabled attempt.
  Result<void> RefreshNicAttempts(bool ipv6);

  // Deletes the attempts at the list positions whose box is checked: each slot goes back to its default record and
  // out of the order. The form's current attempt becomes 0 when it was one of them.
  Result<void> DeleteSelectedAttempts(std::span<const uint8_t> checked, uint8_t* current_attempt = nullptr);

  // Puts the listed attempt indexes first, in that order, and the rest after them as they were; a 0 ends nothing.
  Result<void> ApplyAttemptOrder(std::span<const uint8_t> order);

  // A new attempt that the user saved or a keyword added joins the end of "AttemptOrder" and the attempts in
  // memory, and is counted in by its mode.
  Result<void> AddNewAttempt(const IscsiAttemptRecord& attempt);

  // The counters follow an attempt in memory from its mode to another; EFI_ABORTED, with nothing changed, when one
  // would drop below zero. The caller stores the mode.
  Result<void> FollowModeChange(const IscsiAttemptRecord& attempt, uint8_t new_mode);

  // Removes the card and its attempts from memory. EFI_NOT_FOUND when no card has that address and VLAN.
  Result<void> ForgetIscsiNic(Bytes mac, uint16_t vlan_id);

  IscsiAttemptRecord* FindAttemptByIndex(uint8_t attempt_index);
  // Another attempt of the same card whose enabled field has that value.
  IscsiAttemptRecord* FindOtherAttemptOnNic(uint8_t enabled, const IscsiAttemptRecord& attempt);

  // The attempts in memory, in the order of "AttemptOrder".
  std::span<const Box<IscsiAttemptRecord>> Attempts() const { return attempts_.View(); }
  std::string_view InitiatorName() const { return {initiator_name.data(), initiator_name_length}; }

  uint8_t nic_count = 0;
  uint8_t current_nic_index = 0;
  uint8_t highest_nic_index = 0;
  bool ipv6_start = false;
  bool one_session_established = false;
  bool mpio_enabled = false;
  uint8_t mpio_count = 0;
  uint8_t kerberos_count = 0;
  uint8_t single_path_count = 0;
  uint8_t valid_single_path_count = 0;
  uint8_t boot_selected_attempt = 0;
  uint8_t attempt_count = 0;
  std::array<char, kInitiatorNameSize> initiator_name{};
  size_t initiator_name_length = 0;

 private:
  Result<void> LoadAttempt(uint8_t attempt_index, const IscsiNicRecord& nic, bool ipv6);
  void RefreshLoadedAttempt(IscsiAttemptRecord& attempt, bool ipv6);
  void FollowOrder(Bytes order);
  void CountIn(const IscsiAttemptRecord& attempt);
  Result<void> CountOut(const IscsiAttemptRecord& attempt);
  Result<void> ReadInitiatorNameIntoState();

  AttemptHooks* hooks_;
  Vector<Box<IscsiNicRecord>> nics_;
  Vector<Box<IscsiAttemptRecord>> attempts_;
};

// The initiator name protocol over "I_NAME".
class IscsiInitiatorName : public Implements<IscsiInitiatorName, EFI_ISCSI_INITIATOR_NAME_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "ISIN"_signature;

  IscsiInitiatorName();

  Result<void> ReadIscsiInitiatorName(size_t* buffer_size, void* buffer);
  // The name is checked and lower-cased in the caller's buffer before it is stored.
  Result<void> WriteIscsiInitiatorName(size_t* buffer_size, void* buffer);
};

}  // namespace lumvo::network::iscsi
