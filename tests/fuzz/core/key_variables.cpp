// Whatever a signed write of a key variable holds, SetVariable answers one of its statuses, a failure changes no
// variable, what it stores reads back as lists the variable may hold, the modes follow the PK, and nothing of the pool
// is left behind. The first byte picks the variable, whether custom mode is on and whether the write appends; the rest
// is the write. Each input starts from the same keys, enrolled by the openssl tool's signatures.
#include <map>
#include <optional>
#include <vector>

#include "firmware_core/security/key_writes.h"
#include "firmware_core/security/modes.h"
#include "firmware_core/security/signature_lists.h"
#include "tests/fuzz/fuzz.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace firmware_core::security;
using tests::Require;

namespace {

constexpr const CHAR16* kNames[] = {u"PK", u"KEK", u"db", u"dbx", u"dbt"};
constexpr size_t kKeys = std::size(kNames);
constexpr uint32_t kSwitch = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

const EFI_GUID& VendorOf(const CHAR16* name) {
  return name[0] == u'd' ? EFI_IMAGE_SECURITY_DATABASE_GUID : EFI_GLOBAL_VARIABLE;
}

std::optional<std::vector<uint8_t>> Get(const CHAR16* name, const EFI_GUID& vendor) {
  std::vector<uint8_t> value(64 * kKiB);
  size_t size = value.size();
  if (RuntimeServices().GetVariable(name, &vendor, nullptr, &size, value.data()) != EFI_SUCCESS) return std::nullopt;
  value.resize(size);
  return value;
}

std::map<size_t, std::optional<std::vector<uint8_t>>> AllKeys() {
  std::map<size_t, std::optional<std::vector<uint8_t>>> keys;
  for (size_t index = 0; index < kKeys; ++index) keys[index] = Get(kNames[index], VendorOf(kNames[index]));
  return keys;
}

struct Enrolled {
  Enrolled() {
    using namespace tests::key_fixtures;
    Require(tests::InstallLibraryCrypto() == EFI_SUCCESS);
    for (const auto& [name, write] :
         {std::pair(u"KEK", BytesOf(kKekByPk)), {u"db", BytesOf(kDbByKek)}, {u"PK", BytesOf(kPkByPk)}}) {
      Require(RuntimeServices().SetVariable(name, &VendorOf(name), kKeyAttributes, write.size(), write.data()) ==
              EFI_SUCCESS);
    }
    flash = machine.flash.bytes;
  }

  tests::Machine machine{{.memory = 32 * kMiB, .console = false}};
  std::vector<uint8_t> flash;
};

}  // namespace

FUZZ(input) {
  if (input.empty()) return;
  static auto& enrolled = *new Enrolled;
  tests::Machine& machine = enrolled.machine;
  machine.flash.bytes = enrolled.flash;
  machine.Restart();
  Require(tests::InstallLibraryCrypto() == EFI_SUCCESS);

  const uint8_t choice = input[0];
  const size_t written = (choice & 7) % kKeys;
  const CHAR16* name = kNames[written];
  const bool custom_mode = (choice & 0x08) != 0;
  const bool append = (choice & 0x10) != 0;
  const Bytes write = input.subspan(1);
  if (custom_mode) {
    const uint8_t on = kModeOn;
    Require(RuntimeServices().SetVariable(u"CustomMode", &kCustomModeVendor, kSwitch, 1, &on) == EFI_SUCCESS);
  }

  const auto before = AllKeys();
  const std::pair in_use(machine.PoolInUse(), machine.PagesInUse());
  const uint32_t attributes = kKeyAttributes | (append ? EFI_VARIABLE_APPEND_WRITE : 0);
  const EFI_STATUS status =
      RuntimeServices().SetVariable(name, &VendorOf(name), attributes, write.size(), write.data());
  Require(std::pair(machine.PoolInUse(), machine.PagesInUse()) == in_use);
  const auto after = AllKeys();

  if (status != EFI_SUCCESS) {
    Require(status == EFI_SECURITY_VIOLATION || status == EFI_INVALID_PARAMETER || status == EFI_NOT_FOUND ||
            status == EFI_OUT_OF_RESOURCES);
    Require(after == before);
  } else {
    for (size_t index = 0; index < kKeys; ++index) {
      if (index != written) Require(after.at(index) == before.at(index));
    }
    if (const auto& stored = after.at(written)) {
      Require(CheckKeyLists(*KeyVariableOf(name, VendorOf(name)), *stored, tests::LibraryCrypto()).has_value());
    }
  }
  const auto setup_mode = Get(u"SetupMode", EFI_GLOBAL_VARIABLE);
  Require(setup_mode && setup_mode->size() == 1 && (*setup_mode)[0] == (after.at(0) ? kModeOff : kModeOn));
}
