// The reset of every key from its default, against a variable service that the test scripts: what is copied, and how
// each failure is undone.
#include <map>

#include "drivers/secure_boot/configuration.h"
#include "drivers/secure_boot/key_variables.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace drivers::secure_boot;

// Keys by name alone, with the modes that follow from them, in place of the machine's variable service while it lives.
class ScriptedKeys {
 public:
  ScriptedKeys() : get_(RuntimeServices().GetVariable), set_(RuntimeServices().SetVariable) {
    current_ = this;
    RuntimeServices().GetVariable = Get;
    RuntimeServices().SetVariable = Set;
  }
  ~ScriptedKeys() {
    RuntimeServices().GetVariable = get_;
    RuntimeServices().SetVariable = set_;
    current_ = nullptr;
  }

  std::map<std::u16string, Record> values;
  std::map<std::u16string, EFI_STATUS> refused;         // The status of every write of a name.
  std::map<std::u16string, EFI_STATUS> refused_copies;  // Of those that hold lists.
  size_t custom_mode_writes_allowed = SIZE_MAX;
  bool pk_stays = false;  // A deletion of the PK that reports success and deletes nothing.
  std::vector<std::string> writes;

 private:
  static EFI_STATUS Get(const CHAR16* name, const EFI_GUID* /*vendor*/, uint32_t* attributes, size_t* size,
                        void* data) {
    ScriptedKeys& keys = *current_;
    std::u16string key(name);
    Record value;
    if (key == u"SetupMode") {
      value = {static_cast<uint8_t>(keys.values.contains(u"PK") ? kUserMode : kSetupMode)};
    } else if (const auto found = keys.values.find(key); found != keys.values.end()) {
      value = found->second;
    } else {
      return EFI_NOT_FOUND;
    }
    if (attributes != nullptr) *attributes = kKeyAttributes;
    if (*size < value.size()) {
      *size = value.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    *size = value.size();
    std::ranges::copy(value, static_cast<uint8_t*>(data));
    return EFI_SUCCESS;
  }

  static EFI_STATUS Set(const CHAR16* name, const EFI_GUID* /*vendor*/, uint32_t attributes, size_t size,
                        const void* data) {
    ScriptedKeys& keys = *current_;
    const std::u16string key(name);
    const Bytes bytes = BytesAt(data, size);
    if (const auto refusal = keys.refused.find(key); refusal != keys.refused.end()) return refusal->second;
    if (key == u"CustomMode" && keys.custom_mode_writes_allowed-- == 0) return EFI_WRITE_PROTECTED;
    if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) == 0) {
      keys.values[key] = ToVector(bytes);
      return EFI_SUCCESS;
    }
    EXPECT_GE(size, sizeof(EFI_VARIABLE_AUTHENTICATION_2));
    const Record lists = ToVector(bytes.subspan(sizeof(EFI_VARIABLE_AUTHENTICATION_2)));
    if (const auto refusal = keys.refused_copies.find(key); refusal != keys.refused_copies.end() && !lists.empty()) {
      return refusal->second;
    }
    keys.writes.push_back(Utf8(Text(key.data(), key.size())) + (lists.empty() ? " deleted" : " written"));
    if (!lists.empty()) {
      keys.values[key] = lists;
    } else if (!(key == u"PK" && keys.pk_stays)) {
      keys.values.erase(key);
    }
    return EFI_SUCCESS;
  }

  static inline ScriptedKeys* current_ = nullptr;
  decltype(EFI_RUNTIME_SERVICES::GetVariable) get_;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) set_;
};

const Record kDefault = SignatureList(EFI_CERT_SHA256_GUID, {Record(32, 5)});
const Record kOld = SignatureList(EFI_CERT_SHA256_GUID, {Record(32, 6)});

class KeyReset : public testing::Test {
 protected:
  KeyReset() {
    for (const auto* name : {u"db", u"dbx", u"dbt", u"KEK", u"PK"}) {
      keys_.values[name] = kOld;
      keys_.values[std::u16string(name) + u"Default"] = kDefault;
    }
  }

  std::string Writes() const {
    std::string all;
    for (const std::string& write : keys_.writes) all += (all.empty() ? "" : ", ") + write;
    return all;
  }
  bool Has(const std::u16string& name) const { return keys_.values.contains(name); }
  uint8_t CustomMode() const { return keys_.values.at(u"CustomMode").at(0); }

  Machine machine_;
  ScriptedKeys keys_;
};

TEST_F(KeyReset, EveryKeyIsDeletedThenCopiedFromItsDefaultInStandardModeAtTheEnd) {
  ASSERT_OK(ResetKeysToDefaults());
  EXPECT_EQ(Writes(),
            "db deleted, dbx deleted, dbt deleted, KEK deleted, PK deleted, "
            "db written, dbx written, dbt written, KEK written, PK written");
  for (const auto* name : {u"db", u"dbx", u"dbt", u"KEK", u"PK"}) EXPECT_EQ(keys_.values[name], kDefault);
  EXPECT_EQ(CustomMode(), kStandardSecureBootMode);
}

TEST_F(KeyReset, RevocationsWithoutADefaultAreSkipped) {
  keys_.values.erase(u"dbxDefault");
  keys_.values.erase(u"dbtDefault");
  ASSERT_OK(ResetKeysToDefaults());
  EXPECT_FALSE(Has(u"dbx"));
  EXPECT_FALSE(Has(u"dbt"));
  EXPECT_EQ(keys_.values[u"PK"], kDefault);
}

TEST_F(KeyReset, AFailureUndoesTheCopiesAndLeavesCustomMode) {
  const struct {
    const char* what;
    std::function<void(ScriptedKeys&)> script;
    EFI_STATUS status;
    std::vector<std::u16string> kept;  // Of the keys; every other is gone.
  } kCases[] = {
      {"a PK that stays", [](ScriptedKeys& keys) { keys.pk_stays = true; }, EFI_ABORTED, {u"PK"}},
      {"a PK that cannot be deleted",
       [](ScriptedKeys& keys) { keys.refused[u"PK"] = EFI_SECURITY_VIOLATION; },
       EFI_SECURITY_VIOLATION,
       {u"PK"}},
      {"custom mode refused after the deletions",
       [](ScriptedKeys& keys) { keys.custom_mode_writes_allowed = 2; },
       EFI_WRITE_PROTECTED,
       {}},
      {"no db default", [](ScriptedKeys& keys) { keys.values.erase(u"dbDefault"); }, EFI_NOT_FOUND, {}},
      {"a dbx default that cannot be read",
       [](ScriptedKeys& keys) { keys.values[u"dbxDefault"] = {}; },
       EFI_INVALID_PARAMETER,
       {}},
      {"a dbt that cannot be written",
       [](ScriptedKeys& keys) { keys.refused_copies[u"dbt"] = EFI_OUT_OF_RESOURCES; },
       EFI_OUT_OF_RESOURCES,
       {}},
      {"no KEK default", [](ScriptedKeys& keys) { keys.values.erase(u"KEKDefault"); }, EFI_NOT_FOUND, {}},
      {"no PK default", [](ScriptedKeys& keys) { keys.values.erase(u"PKDefault"); }, EFI_NOT_FOUND, {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    ScriptedKeys keys;
    for (const auto* name : {u"db", u"dbx", u"dbt", u"KEK", u"PK"}) {
      keys.values[name] = kOld;
      keys.values[std::u16string(name) + u"Default"] = kDefault;
    }
    test.script(keys);
    EXPECT_STATUS(ResetKeysToDefaults(), test.status);
    for (const auto* name : {u"db", u"dbx", u"dbt", u"KEK", u"PK"}) {
      EXPECT_EQ(keys.values.contains(name), std::ranges::contains(test.kept, name)) << Utf8(name);
    }
    // Unless custom mode itself was refused, the platform is left in standard mode.
    if (test.status != EFI_WRITE_PROTECTED) EXPECT_EQ(keys.values.at(u"CustomMode").at(0), kStandardSecureBootMode);
  }
}

TEST_F(KeyReset, DeletingWhatIsNotThereWritesNothing) {
  keys_.values.erase(u"db");
  ASSERT_OK(DeleteAuthVariable(kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID));
  EXPECT_EQ(Writes(), "");
}

}  // namespace
}  // namespace lumvo::tests
