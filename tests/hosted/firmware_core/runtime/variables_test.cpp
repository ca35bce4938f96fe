// The variable services, and the flash store under them.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/services/event.h"
#include "base/services/protocol.h"
#include "tests/support/hosted/machine.h"
#include "uefi/lumvo/variable_lock.h"

namespace lumvo::tests {
namespace {

constexpr EFI_GUID kVendor = "12345678-0000-0000-0000-000000000000"_guid;
constexpr EFI_GUID kTestVendor = "12345678-0000-0000-0000-000000000001"_guid;
constexpr uint32_t kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kKept = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t kAppend = EFI_VARIABLE_APPEND_WRITE;
constexpr uint32_t kTimeSigned = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;

using Values = std::map<std::u16string, std::string>;

EFI_STATUS Set(const std::u16string& name, uint32_t attributes, const std::string& value) {
  return RuntimeServices().SetVariable(name.c_str(), &kVendor, attributes, value.size(), value.data());
}

// By enumeration, with the smallest buffers that will do.
Values ReadAll() {
  Values values;
  std::u16string name(1, u'\0');
  for (EFI_GUID vendor{};;) {
    size_t size = name.size() * sizeof(CHAR16);
    const EFI_STATUS status = RuntimeServices().GetNextVariableName(&size, name.data(), &vendor);
    if (status != EFI_BUFFER_TOO_SMALL && status != EFI_SUCCESS) {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      return values;
    }
    name.resize(size / sizeof(CHAR16));
    if (status != EFI_SUCCESS || vendor != kVendor) continue;
    size = 0;
    EXPECT_EQ(RuntimeServices().GetVariable(name.c_str(), &vendor, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::string value(size, '\0');
    EXPECT_EQ(RuntimeServices().GetVariable(name.c_str(), &vendor, nullptr, &size, value.data()), EFI_SUCCESS);
    EXPECT_TRUE(values.emplace(name.substr(0, name.size() - 1), value).second);
  }
}

uint64_t RoomLeft(uint32_t attributes) {
  uint64_t maximum = 0;
  uint64_t remaining = 0;
  uint64_t largest = 0;
  EXPECT_EQ(RuntimeServices().QueryVariableInfo(attributes, &maximum, &remaining, &largest), EFI_SUCCESS);
  return remaining;
}

TEST(Variables, TheStandardsRules) {
  Machine machine;
  const struct {
    const CHAR16* name;
    uint32_t attributes;
    std::string value;
    EFI_STATUS status;
  } steps[] = {
      {u"Kept", kKept, "one", EFI_SUCCESS},
      {u"Kept", kKept | kAppend, ",two", EFI_SUCCESS},
      {u"Kept", kKept | kAppend, "", EFI_SUCCESS},
      {u"Kept", kVolatile, "other attributes", EFI_INVALID_PARAMETER},
      {u"Passing", kVolatile | kAppend, "new", EFI_SUCCESS},
      {u"Large", kVolatile, std::string(200'000, 'x'), EFI_SUCCESS},
      {u"Large", 0, "no access deletes", EFI_SUCCESS},
      {u"Large", kVolatile, "", EFI_NOT_FOUND},
      {u"Large", kKept, std::string(kVariableStoreEnd, 'x'), EFI_INVALID_PARAMETER},
      {u"", kKept, "no name", EFI_INVALID_PARAMETER},
      {u"Odd", EFI_VARIABLE_RUNTIME_ACCESS, "runtime only", EFI_INVALID_PARAMETER},
      {u"Odd", kKept | kTimeSigned, "signed", EFI_UNSUPPORTED},
      {u"Odd", kKept | kTimeSigned | EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS, "signed twice", EFI_INVALID_PARAMETER},
      {u"Odd", kKept | kTimeSigned | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, "signed twice", EFI_INVALID_PARAMETER},
  };
  for (const auto& step : steps) EXPECT_EQ(Set(step.name, step.attributes, step.value), step.status) << &step - steps;
  EXPECT_EQ(ReadAll(), (Values{{u"Kept", "one,two"}, {u"Passing", "new"}}));

  const size_t operations = machine.flash.operations;
  machine.Restart();
  EXPECT_EQ(ReadAll(), (Values{{u"Kept", "one,two"}}));
  EXPECT_EQ(Set(u"Kept", kKept, "one,two"), EFI_SUCCESS);
  EXPECT_EQ(machine.flash.operations, operations);
}

TEST(Variables, TheOperatingSystemSeesAndChangesOnlyItsOwn) {
  const Machine machine;
  constexpr uint32_t kShown = EFI_VARIABLE_RUNTIME_ACCESS;
  for (const auto& [name, attributes] :
       {std::pair(u"Hidden", kKept), {u"Fixed", kVolatile | kShown}, {u"Own", kKept | kShown}}) {
    ASSERT_EQ(Set(name, attributes, "old"), EFI_SUCCESS);
  }
  Blob map(16 * kKiB);
  size_t size = map.size();
  size_t key = 0;
  ASSERT_EQ(
      BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, nullptr, nullptr),
      EFI_SUCCESS);
  ASSERT_EQ(BootServices().ExitBootServices(ImageHandle(), key), EFI_SUCCESS);

  EXPECT_EQ(Set(u"Hidden", 0, ""), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"Fixed", kVolatile | kShown, "new"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"More", kKept, "new"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Own", kKept | kShown, "new"), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(), (Values{{u"Fixed", "old"}, {u"Own", "new"}}));
}

EFI_STATUS Lock(const CHAR16* name, const EFI_GUID& vendor = kVendor) {
  const auto* lock = FindProtocolInterface<ReadOnlyVariableRequestProtocol>();
  return lock->RequestToLock(lock, name, &vendor);
}

TEST(Variables, ALockedVariableRefusesWritesUntilTheNextReset) {
  Machine machine;
  ASSERT_EQ(Set(u"Locked", kKept, "old"), EFI_SUCCESS);
  EXPECT_EQ(Lock(u"Locked"), EFI_SUCCESS);
  EXPECT_EQ(Lock(u"Locked"), EFI_SUCCESS);
  EXPECT_EQ(Lock(u"Absent"), EFI_SUCCESS);
  EXPECT_EQ(Lock(u""), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Lock(std::u16string(200, u'x').c_str()), EFI_OUT_OF_RESOURCES);
  for (const auto& [attributes, value] : {std::pair(kKept, "new"), {0U, ""}, {kKept | kAppend, "more"}}) {
    EXPECT_EQ(Set(u"Locked", attributes, value), EFI_WRITE_PROTECTED);
  }
  // A lock does not come into being by writing: the name stays locked.
  EXPECT_EQ(Set(u"Absent", kVolatile, "new"), EFI_WRITE_PROTECTED);
  // Another vendor's variable of that name is another variable.
  EXPECT_EQ(RuntimeServices().SetVariable(u"Locked", &kTestVendor, kVolatile, 1, "x"), EFI_SUCCESS);

  ASSERT_TRUE(SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT));
  EXPECT_EQ(Lock(u"Later"), EFI_ACCESS_DENIED);
  EXPECT_EQ(Set(u"Later", kKept, "new"), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(), (Values{{u"Locked", "old"}, {u"Later", "new"}}));

  machine.Restart();
  EXPECT_EQ(Set(u"Locked", kKept, "new"), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(), (Values{{u"Locked", "new"}, {u"Later", "new"}}));
}

TEST(Variables, BothStoresMatchAModelThroughManyCompactions) {
  for (const auto& [attributes, largest] : {std::pair(kKept, 5000U), {kVolatile, 100'000U}}) {
    Machine machine;
    std::mt19937 random(3);
    Values model;
    int refused = 0;
    for (int step = 0; step < 500; ++step) {
      const std::u16string name(1 + random() % 24, u'v');
      const bool append = random() % 4 == 0;
      const std::string value(random() % 8 == 0 ? 0 : random() % largest, static_cast<char>(step));
      const EFI_STATUS status = Set(name, attributes | (append ? kAppend : 0), value);
      if (status == EFI_OUT_OF_RESOURCES) {
        ++refused;
        EXPECT_LT(RoomLeft(attributes), value.size() + 120);
        continue;
      }
      ASSERT_EQ(status, value.empty() && !append && !model.contains(name) ? EFI_NOT_FOUND : EFI_SUCCESS);
      model[name] = (append ? model[name] : "") + value;
      if (model[name].empty()) model.erase(name);
      if (attributes == kKept && step % 100 == 0) machine.Restart();
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(ReadAll() == model);
  }
}

TEST(Variables, APowerCutLeavesTheOldOrTheNewValue) {
  const std::string large(20'000, 'a');
  const struct {
    const char* what;
    const CHAR16* name;
    uint32_t attributes;
    std::string value;
    std::string result;
  } changes[] = {
      {"a new variable", u"New", kKept, "new", "new"},
      {"a changed one", u"Small", kKept, "new", "new"},
      {"a deletion", u"Small", kKept, "", ""},
      {"a compaction", u"Large", kKept, std::string(30'000, 'n'), std::string(30'000, 'n')},
      {"a compaction to append", u"Large", kKept | kAppend, "more", large + "more"},
  };
  Machine machine;
  const Values before{{u"Large", large}, {u"Small", "old"}};
  ASSERT_EQ(Set(u"Large", kKept, std::string(20'000, 'o')), EFI_SUCCESS);
  for (const auto& [name, value] : before) ASSERT_EQ(Set(name, kKept, value), EFI_SUCCESS);
  const Blob prepared = machine.flash.bytes;

  for (const auto& change : changes) {
    Values after = before;
    after[change.name] = change.result;
    if (change.result.empty()) after.erase(change.name);
    for (const double part_done : {0.0, 0.5, 1.0}) {
      for (size_t cut = 1;; ++cut) {
        SCOPED_TRACE(testing::Message() << change.what << ", cut in operation " << cut << " at " << part_done);
        machine.flash.bytes = prepared;
        machine.Restart();
        machine.flash.part_done_at_cut = part_done;
        machine.flash.power_cut_at = machine.flash.operations + cut;
        const EFI_STATUS status = Set(change.name, change.attributes, change.value);
        // And once more, while the next start puts things in order.
        machine.flash.power_cut_at = machine.flash.operations + 2;
        machine.Restart();
        machine.flash.power_cut_at.reset();
        machine.Restart();

        Values found = ReadAll();
        ASSERT_TRUE(found == after || (found == before && status == EFI_DEVICE_ERROR));
        // No older record may come back from under a deleted one.
        ASSERT_EQ(Set(change.name, kKept, "last"), EFI_SUCCESS);
        ASSERT_EQ(Set(change.name, kKept, ""), EFI_SUCCESS);
        found.erase(change.name);
        machine.Restart();
        ASSERT_TRUE(ReadAll() == found);
        if (status == EFI_SUCCESS) break;
      }
    }
  }
}

TEST(Variables, GarbageCountsAsEmptyAndReadOnlyFlashAsRam) {
  Machine machine;
  std::ranges::generate(machine.flash.bytes,
                        [random = std::mt19937(4)] mutable { return static_cast<uint8_t>(random()); });
  machine.Restart();
  EXPECT_EQ(Set(u"First", kKept, "1"), EFI_SUCCESS);

  machine.flash.writable = false;
  machine.Restart();
  EXPECT_EQ(Set(u"Second", kKept, "2"), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(), (Values{{u"First", "1"}, {u"Second", "2"}}));
  machine.Restart();
  EXPECT_EQ(ReadAll(), (Values{{u"First", "1"}}));
}

}  // namespace
}  // namespace lumvo::tests
