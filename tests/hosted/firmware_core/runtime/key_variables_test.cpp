// Secure boot through the variable services, with the crypto driver's members installed by the test: enrolment and the
// modes, who may write the keys in each mode, what is read back, custom mode and the lock of the switches, writes at
// runtime, and power cuts in the middle of key changes.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/containers/scope_exit.h"
#include "base/memory/pool_heap.h"
#include "firmware_core/security/modes.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/lumvo/runtime_crypto.h"

namespace lumvo::tests {
namespace {

using namespace key_fixtures;
using firmware_core::security::kCustomModeVendor;
using firmware_core::security::kSecureBootEnableVendor;

constexpr uint32_t kWrite = 0x27;
constexpr uint32_t kAppend = kWrite | EFI_VARIABLE_APPEND_WRITE;
constexpr uint32_t kSwitch = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

const EFI_GUID& VendorOf(const std::u16string& name) {
  if (name == u"CustomMode") return kCustomModeVendor;
  if (name == u"SecureBootEnable") return kSecureBootEnableVendor;
  return name.starts_with(u"db") && !name.ends_with(u"Default") ? EFI_IMAGE_SECURITY_DATABASE_GUID
                                                                : EFI_GLOBAL_VARIABLE;
}

EFI_STATUS Set(const std::u16string& name, uint32_t attributes, Bytes data) {
  return RuntimeServices().SetVariable(name.c_str(), &VendorOf(name), attributes, data.size(), data.data());
}

std::optional<Record> Get(const std::u16string& name, uint32_t* attributes = nullptr) {
  size_t size = 0;
  if (RuntimeServices().GetVariable(name.c_str(), &VendorOf(name), nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return std::nullopt;
  }
  Record value(size);
  EXPECT_EQ(RuntimeServices().GetVariable(name.c_str(), &VendorOf(name), attributes, &size, value.data()), EFI_SUCCESS);
  return value;
}

uint8_t Mode(const std::u16string& name) {
  const auto value = Get(name);
  EXPECT_TRUE(value && value->size() == 1) << Utf8(name);
  return value && !value->empty() ? value->at(0) : 0xFF;
}

Record One(uint8_t value) { return {value}; }

Record Lists(const char* write, size_t size) { return ToVector(ListsOf(BytesAt(write, size))); }
#define LISTS(write) Lists(write, sizeof(write))

// The driver's members as a protocol of the test, whose OpenSSL lives as long as the test program: the driver itself
// runs in the machine tests.
void InstallCrypto() {
  EFI_HANDLE handle = nullptr;
  auto* protocol = const_cast<RuntimeCryptoProtocol*>(&firmware_core::security::crypto_image::Operations());
  ASSERT_EQ(
      BootServices().InstallProtocolInterface(&handle, &RuntimeCryptoProtocol::kGuid, EFI_NATIVE_INTERFACE, protocol),
      EFI_SUCCESS);
}

struct CryptoMachine : Machine {
  CryptoMachine() { InstallCrypto(); }
  void Restart() {
    Machine::Restart();
    InstallCrypto();
  }
};

// User mode: PK, KEK and db enrolled as the openssl tool signed them, and a restart, so secure boot is on.
void Enroll(CryptoMachine& machine) {
  EXPECT_EQ(Set(u"KEK", kWrite, BytesOf(kKekByPk)), EFI_SUCCESS);
  EXPECT_EQ(Set(u"db", kWrite, BytesOf(kDbByKek)), EFI_SUCCESS);
  EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkByPk)), EFI_SUCCESS);
  machine.Restart();
}

TEST(KeyVariables, EnrollingThePkLeavesSetupModeAtOnceAndTurnsSecureBootOnAtTheNextBoot) {
  CryptoMachine machine;
  EXPECT_EQ(Mode(u"SetupMode"), 1);
  EXPECT_EQ(Mode(u"SecureBoot"), 0);
  EXPECT_FALSE(Get(u"SecureBootEnable"));
  // In setup mode the databases need the header only, and a PK must be signed by its own certificate.
  EXPECT_EQ(Set(u"db", kWrite, Unsigned(Stamp(2026, 1, 1), LISTS(kDbByKek))), EFI_SUCCESS);
  EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkOfKekByPk)), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkByPk)), EFI_SUCCESS);

  EXPECT_EQ(Mode(u"SetupMode"), 0);
  EXPECT_EQ(Mode(u"SecureBoot"), 0);
  EXPECT_EQ(Mode(u"SecureBootEnable"), 1);
  uint32_t attributes = 0;
  EXPECT_EQ(Get(u"PK", &attributes), LISTS(kPkByPk));
  EXPECT_EQ(attributes, kWrite);
  uint64_t maximum = 0, remaining = 0, largest = 0;
  EXPECT_EQ(RuntimeServices().QueryVariableInfo(kWrite, &maximum, &remaining, &largest), EFI_SUCCESS);
  machine.Restart();
  EXPECT_EQ(Mode(u"SetupMode"), 0);
  EXPECT_EQ(Mode(u"SecureBoot"), 1);

  // The modes are the service's own.
  for (const auto* name : {u"SetupMode", u"SecureBoot"}) {
    EXPECT_EQ(Set(name, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, One(1)), EFI_WRITE_PROTECTED);
    EXPECT_EQ(Set(name, 0, {}), EFI_WRITE_PROTECTED);
  }
  // A signed empty PK is setup mode at once, and secure boot off after the next start.
  EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkDeleteByPk)), EFI_SUCCESS);
  EXPECT_FALSE(Get(u"PK"));
  EXPECT_EQ(Mode(u"SetupMode"), 1);
  EXPECT_EQ(Mode(u"SecureBoot"), 1);
  machine.Restart();
  EXPECT_EQ(Mode(u"SecureBoot"), 0);
}

TEST(KeyVariables, InUserModeOnlyTheRightSignerWithALaterStampChangesAKey) {
  CryptoMachine machine;
  Enroll(machine);
  const Record db = LISTS(kDbByKek);
  const Record digests = LISTS(kDbAppendByKek);
  const struct {
    const char* what;
    const char16_t* name;
    uint32_t attributes;
    Record write;
    EFI_STATUS status;
  } steps[] = {
      {"db signed by the db key", u"db", kWrite, ToVector(BytesOf(kDbByDb)), EFI_SECURITY_VIOLATION},
      {"db replayed with its own stamp", u"db", kWrite, ToVector(BytesOf(kDbByKek)), EFI_SECURITY_VIOLATION},
      {"db unsigned", u"db", kWrite, Unsigned(Stamp(2027, 1, 1), db), EFI_SECURITY_VIOLATION},
      {"db plainly deleted", u"db", 0, {}, EFI_SECURITY_VIOLATION},
      {"db plainly written", u"db", kSwitch, db, EFI_SECURITY_VIOLATION},
      {"KEK signed by the KEK", u"KEK", kWrite, ToVector(BytesOf(kKekByKek)), EFI_SECURITY_VIOLATION},
      {"a malformed list", u"dbx", kWrite, Unsigned(Stamp(2027, 1, 1), Record(30, 1)), EFI_INVALID_PARAMETER},
      {"a header cut short", u"db", kWrite, Record(20, 0), EFI_SECURITY_VIOLATION},
      {"another signed variable", u"dbr", kWrite, ToVector(BytesOf(kDbByKek)), EFI_UNSUPPORTED},
      {"a default", u"dbDefault", kWrite, db, EFI_WRITE_PROTECTED},
      // An append may be older than the stored value.
      {"db appended by the KEK", u"db", kAppend, ToVector(BytesOf(kDbAppendByKek)), EFI_SUCCESS},
      {"dbx written by the KEK", u"dbx", kWrite, ToVector(BytesOf(kDbxByKek)), EFI_SUCCESS},
  };
  for (const auto& step : steps) EXPECT_EQ(Set(step.name, step.attributes, step.write), step.status) << step.what;
  EXPECT_EQ(Get(u"db"), db + digests);
  EXPECT_EQ(Get(u"dbx"), digests);
  EXPECT_EQ(Get(u"KEK"), LISTS(kKekByPk));
  // The stamp of the rewrite stayed, so the append's older one cannot be replayed as a rewrite.
  machine.Restart();
  EXPECT_EQ(Set(u"db", kWrite, BytesOf(kDbByKek)), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(u"db"), db + digests);
}

TEST(KeyVariables, CustomModeOpensUnsignedWritesForThisBootUntilAnImageFromOutsideStarts) {
  CryptoMachine machine;
  Enroll(machine);
  const Record digests = LISTS(kDbAppendByKek);
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(2)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(1)), EFI_SUCCESS);
  // Unsigned and older than the stored value.
  EXPECT_EQ(Set(u"db", kWrite, Unsigned(Stamp(2020, 1, 1), digests)), EFI_SUCCESS);
  EXPECT_EQ(Get(u"db"), digests);

  machine.Restart();
  EXPECT_EQ(Mode(u"CustomMode"), 0);
  EXPECT_EQ(Set(u"db", kWrite, Unsigned(Stamp(2030, 1, 1), LISTS(kDbByKek))), EFI_SECURITY_VIOLATION);

  // A flash that fails as the start puts custom mode back leaves the variable, but not custom mode.
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(1)), EFI_SUCCESS);
  machine.flash.power_cut_at = machine.flash.operations + 1;
  machine.Restart();
  EXPECT_EQ(Mode(u"CustomMode"), 1);
  EXPECT_EQ(Set(u"db", kWrite, Unsigned(Stamp(2030, 1, 1), LISTS(kDbByKek))), EFI_SECURITY_VIOLATION);
  machine.flash.power_cut_at.reset();
  machine.Restart();
  EXPECT_EQ(Mode(u"CustomMode"), 0);

  const auto* lock = FindProtocolInterface<SecureBootSwitchLockProtocol>();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(Set(u"SecureBootEnable", kSwitch, One(0)), EFI_SUCCESS);
  EXPECT_EQ(Set(u"SecureBootEnable", kSwitch, One(1)), EFI_SUCCESS);
  EXPECT_EQ(lock->LockModeSwitches(), EFI_SUCCESS);
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(1)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"SecureBootEnable", kSwitch, One(0)), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"SecureBootEnable", 0, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Mode(u"CustomMode"), 0);
  EXPECT_EQ(Mode(u"SecureBootEnable"), 1);
  // Until the next reset.
  machine.Restart();
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(1)), EFI_SUCCESS);
}

TEST(KeyVariables, TheOperatingSystemAppendsSignedKeysButCustomModeNoLongerApplies) {
  CryptoMachine machine;
  Enroll(machine);
  EXPECT_EQ(Set(u"CustomMode", kSwitch, One(1)), EFI_SUCCESS);
  Blob map(16 * kKiB);
  size_t size = map.size();
  size_t key = 0;
  ASSERT_EQ(
      BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, nullptr, nullptr),
      EFI_SUCCESS);
  // The crypto members run in this program, whose pool goes with the boot services as the driver's never came from
  // them.
  alignas(PoolHeap::kAlignment) static uint8_t heap_area[256 * kKiB];
  PoolHeap heap;
  heap.Attach(heap_area);
  ASSERT_EQ(BootServices().ExitBootServices(ImageHandle(), key), EFI_SUCCESS);
  UsePoolHeap(&heap);
  const ScopeExit back_to_the_pool([] { UsePoolHeap(nullptr); });

  EXPECT_EQ(Set(u"db", kWrite, Unsigned(Stamp(2030, 1, 1), LISTS(kDbAppendByKek))), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Set(u"db", kAppend, BytesOf(kDbAppendByKek)), EFI_SUCCESS);
  EXPECT_EQ(Set(u"db", kAppend, BytesOf(kDbAppendByKek)), EFI_SUCCESS);
  EXPECT_EQ(Set(u"db", kWrite, BytesOf(kDbByDb)), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Get(u"db"), LISTS(kDbByKek) + LISTS(kDbAppendByKek));
  EXPECT_EQ(Set(u"SetupMode", 0, {}), EFI_WRITE_PROTECTED);
}

// What each key and mode reads after a start.
struct KeyState {
  std::map<std::u16string, std::optional<Record>> keys;
  bool operator==(const KeyState&) const = default;
};

const std::u16string kKeys[] = {u"PK", u"KEK", u"db", u"dbx", u"dbt"};

KeyState ReadKeys() {
  KeyState state;
  for (const auto& name : kKeys) state.keys[name] = Get(name);
  return state;
}

void ExpectModesAgreeWithPk() {
  const bool pk = Get(u"PK").has_value();
  EXPECT_EQ(Mode(u"SetupMode"), pk ? 0 : 1);
  const auto enable = Get(u"SecureBootEnable");
  EXPECT_EQ(Mode(u"SecureBoot"), pk && enable == One(1) ? 1 : 0);
  if (const auto custom = Get(u"CustomMode")) EXPECT_EQ(*custom, One(0));
}

TEST(KeyVariables, APowerCutInAKeyChangeLeavesEachKeyOldOrNewAndTheModesAgreeingWithThePk) {
  const Record kek_default = LISTS(kKekByPk);
  const Record db_default = LISTS(kDbByKek);
  const Record pk_default = LISTS(kPkByPk);
  const Record digests = LISTS(kDbAppendByKek);
  const auto unsigned_write = [](const Record& lists) { return Unsigned(Stamp(2027, 1, 1), lists); };
  const struct {
    const char* what;
    std::function<void()> prepare;  // Before the flash is saved.
    std::function<void()> change;   // Each step may fail once the power is cut.
    bool deletes_first = false;     // Then a key may also be found deleted.
  } changes[] = {
      {"a PK enrolment", [] { EXPECT_EQ(Set(u"KEK", kWrite, BytesOf(kKekByPk)), EFI_SUCCESS); },
       [] { Ignore(Set(u"PK", kWrite, BytesOf(kPkByPk))); }},
      {"a KEK append",
       [] {
         EXPECT_EQ(Set(u"KEK", kWrite, BytesOf(kKekByPk)), EFI_SUCCESS);
         EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkByPk)), EFI_SUCCESS);
       },
       [&] {
         if (Set(u"CustomMode", kSwitch, One(1)) != EFI_SUCCESS) return;
         Ignore(Set(u"KEK", kAppend, Unsigned(Stamp(2027, 1, 1), LISTS(kDbByKek))));
       }},
      {"a dbx rewrite",
       [&] {
         EXPECT_EQ(Set(u"dbx", kWrite, unsigned_write(db_default)), EFI_SUCCESS);
         EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkByPk)), EFI_SUCCESS);
       },
       [&] {
         if (Set(u"CustomMode", kSwitch, One(1)) != EFI_SUCCESS) return;
         Ignore(Set(u"dbx", kWrite, Unsigned(Stamp(2028, 1, 1), digests)));
       }},
      // As the setup pages reset the keys: custom mode, everything deleted, the defaults copied, custom mode left.
      {"the reset from defaults",
       [&] {
         EXPECT_EQ(Set(u"KEK", kWrite, BytesOf(kKekByPk)), EFI_SUCCESS);
         EXPECT_EQ(Set(u"dbx", kWrite, unsigned_write(digests)), EFI_SUCCESS);
         EXPECT_EQ(Set(u"PK", kWrite, BytesOf(kPkByPk)), EFI_SUCCESS);
       },
       [&] {
         const Record deletion =
             Unsigned({.Year = 0xFFFF, .Month = 0xFF, .Day = 0xFF, .Hour = 0xFF, .Minute = 0xFF, .Second = 0xFF}, {});
         if (Set(u"CustomMode", kSwitch, One(1)) != EFI_SUCCESS) return;
         for (const auto* name : {u"db", u"dbx", u"dbt", u"KEK", u"PK"}) {
           if (Get(name) && Set(name, kWrite, deletion) != EFI_SUCCESS) return;
         }
         const EFI_TIME epoch{.Year = 1970, .Month = 1, .Day = 1};
         for (const auto& [name, lists] :
              {std::pair(u"db", &db_default), {u"KEK", &kek_default}, {u"PK", &pk_default}}) {
           if (Set(name, kWrite, Unsigned(epoch, *lists)) != EFI_SUCCESS) return;
         }
         Ignore(Set(u"CustomMode", kSwitch, One(0)));
       },
       true},
  };
  for (const auto& change : changes) {
    CryptoMachine machine;
    change.prepare();
    machine.Restart();
    const KeyState before = ReadKeys();
    const Blob prepared = machine.flash.bytes;
    change.change();
    const KeyState after = ReadKeys();
    ASSERT_NE(before, after) << change.what;

    for (size_t cut = 1;; ++cut) {
      SCOPED_TRACE(testing::Message() << change.what << ", cut in operation " << cut);
      machine.flash.bytes = prepared;
      machine.Restart();
      machine.flash.power_cut_at = machine.flash.operations + cut;
      change.change();
      const bool reached_the_end = machine.flash.operations < *machine.flash.power_cut_at;
      machine.flash.power_cut_at.reset();
      machine.Restart();

      const KeyState found = ReadKeys();
      for (const auto& name : kKeys) {
        const auto& key = found.keys.at(name);
        EXPECT_TRUE(key == before.keys.at(name) || key == after.keys.at(name) || (change.deletes_first && !key))
            << Utf8(name);
      }
      ExpectModesAgreeWithPk();
      if (reached_the_end) {
        EXPECT_EQ(found, after);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace lumvo::tests
