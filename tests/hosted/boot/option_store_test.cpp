// The stored options of a kind and their order: reading them all, numbering, appending and removing.
#include "boot/global_variables.h"
#include "tests/hosted/boot/options.h"

namespace lumvo::tests {
namespace {

using namespace boot;

class OptionStore : public testing::Test {
 protected:
  // Writes just the option's variable and leaves the order alone, so a test can store options that
  // no order names, or order numbers that have no variable.
  static void Store(uint16_t number, std::u16string_view description) {
    ASSERT_OK(WriteLoadOptionVariable(BootRecord(number, description, SlotPath(3))));
  }

  Machine machine_{{.console = false}};
};

TEST_F(OptionStore, ReadingAllBootOptionsDropsOnlyThoseThatAreAbsentOrMalformed) {
  Store(0, u"Zero");
  Store(5, u"Five");
  // The list length of 4 is met, but the node in it claims two bytes, less than its own header, so
  // the option is malformed. Number 2 in the order below has no variable at all.
  WriteGlobal(u"Boot0001", Blob{1, 0, 0, 0, 4, 0, 'A', 0, 0, 0, 1, 1, 2, 0});
  WriteBootOrder({0, 1, 2, 5});

  // Running short of memory anywhere on the way costs no option that is sound.
  for (size_t nth = 1;; ++nth) {
    // Pass nth makes the nth allocation fail. The store is not set up again between passes, so
    // options 0 and 5 have to survive every one of them in turn.
    machine_.FailAllocation(nth);
    // Whether the call succeeds does not matter here; what counts is the state in which it leaves
    // the store.
    Ignore(ReadAllBootOptions());
    const bool failed = machine_.AllocationFailed();
    // The injection is turned off before the checks, because reading the variables back allocates
    // as well.
    machine_.FailAllocation(0);
    ASSERT_TRUE(IsStored(0) && IsStored(5)) << nth;
    const auto order = BootOrder();
    ASSERT_TRUE(std::ranges::contains(order, 0) && std::ranges::contains(order, 5)) << nth;
    // A pass without a failed allocation means that nth has gone past the last one, so each point
    // of failure has been tried.
    if (!failed) break;
  }
  EXPECT_EQ(Descriptions(Must(ReadAllBootOptions())), std::vector<std::string>({"Zero", "Five"}));
  // Number 1 loses its variable and its place in the order; number 2 had only a place to lose.
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({0, 5}));
  EXPECT_FALSE(IsStored(1));

  // Nothing is removed by the reader that only looks.
  WriteBootOrder({9, 5});
  EXPECT_EQ(Descriptions(Must(ReadOrderedOptions(LoadOptionKind::kBoot))), std::vector<std::string>({"Five"}));
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({9, 5}));
}

TEST_F(OptionStore, TheLowestUnusedNumberSkipsTheOrderTheNextBootAndStrayVariables) {
  WriteBootOrder({0, 1, 3});
  // No option variable exists yet: being named in the order is enough to take a number. Each kind
  // counts for itself, so drivers start at 0.
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kBoot)), 2);
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kDriver)), 0);
  WriteGlobal(kBootNextVariable, BytesOf(uint16_t{2}));
  // The next boot now takes 2 and the order holds 3, which leaves 4. SysPrep options are not
  // affected by it.
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kBoot)), 4);
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kSysPrep)), 0);

  // Variables outside the order are not overwritten, be they sound or not, unless one holds the very option.
  ASSERT_OK(DeleteVariable(kBootNextVariable, EFI_GLOBAL_VARIABLE));
  Store(2, u"Stray");
  WriteGlobal(u"Boot0004", Blob{1, 2, 3});
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kBoot)), 5);
  const LoadOptionRecord stray = BootRecord(kLoadOptionNumberUnassigned, u"Stray", SlotPath(3));
  // The record equals what Boot0002 holds, apart from its unassigned number, so that variable may
  // be taken over instead of leaving a duplicate.
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kBoot, &stray)), 2);
  const LoadOptionRecord other = BootRecord(kLoadOptionNumberUnassigned, u"Other", SlotPath(3));
  EXPECT_EQ(Must(LowestUnusedOptionNumber(LoadOptionKind::kBoot, &other)), 5);
}

TEST_F(OptionStore, AppendingNumbersTheOptionAndLeavesNothingBehindOnFailure) {
  WriteBootOrder({0, 1});
  LoadOptionRecord option = BootRecord(kLoadOptionNumberUnassigned, u"New", SlotPath(4));
  ASSERT_OK(AppendLoadOption(option));
  // The chosen number is written back into the caller's record.
  EXPECT_EQ(option.number, 2U);
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({0, 1, 2}));
  EXPECT_EQ(Utf8(Must(ReadLoadOptionVariable(u"Boot0002")).description), "New");

  LoadOptionRecord taken = BootRecord(1, u"Taken", SlotPath(4));
  // Number 1 is in the order although it has no variable. A number given by the caller is refused
  // when taken, not replaced by a free one.
  EXPECT_STATUS(AppendLoadOption(taken), EFI_ALREADY_STARTED);
  EXPECT_FALSE(IsStored(1));

  const Blob vendor_data(40000);
  // The two nodes exceed 80000 bytes together, too much for the option's 16-bit list length, so
  // the variable cannot be written and the order must not gain a number for it.
  const DevicePath too_long = Must(DevicePathBuilder()
                                       .AppendNode(VENDOR_DEVICE_PATH{}, vendor_data)
                                       .AppendNode(VENDOR_DEVICE_PATH{}, vendor_data)
                                       .Finish());
  LoadOptionRecord unwritable = BootRecord(kLoadOptionNumberUnassigned, u"Long", too_long);
  EXPECT_STATUS(AppendLoadOption(unwritable), EFI_INVALID_PARAMETER);
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({0, 1, 2}));

  LoadOptionRecord recovery = BootRecord(kLoadOptionNumberUnassigned, u"R", SlotPath(4));
  recovery.kind = LoadOptionKind::kPlatformRecovery;
  EXPECT_STATUS(AppendLoadOption(recovery), EFI_INVALID_PARAMETER);
}

TEST_F(OptionStore, RemovingTakesTheFirstEntryAndReportsAFailedOrderWrite) {
  Store(1, u"One");
  // With 1 listed twice, only the first entry goes, giving {2, 1}. The entry left over also shows
  // below that removing a recovery option of the same number does not touch the boot order.
  WriteBootOrder({1, 2, 1});
  ASSERT_OK(RemoveStoredLoadOption(1, LoadOptionKind::kBoot));
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({2, 1}));
  EXPECT_FALSE(IsStored(1));

  LoadOptionRecord recovery = BootRecord(1, u"R", SlotPath(4));
  recovery.kind = LoadOptionKind::kPlatformRecovery;
  ASSERT_OK(WriteLoadOptionVariable(recovery));
  ASSERT_OK(RemoveStoredLoadOption(1, LoadOptionKind::kPlatformRecovery));
  EXPECT_FALSE(ReadGlobal(u"PlatformRecovery0001"));
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({2, 1}));

  // An order that cannot be rewritten in the usual way: the option then stays where the order names it.
  Store(2, u"Two");
  // UEFI refuses to write an existing variable with other attributes, so the order is deleted
  // before it is written as volatile. For the same reason the store's own persistent write of the
  // order then fails.
  ASSERT_OK(DeleteVariable(u"BootOrder", EFI_GLOBAL_VARIABLE));
  const uint16_t order[] = {2, 3};
  ASSERT_OK(WriteVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, kVolatileVariable, BytesOf(order)));
  EXPECT_STATUS(RemoveStoredLoadOption(2, LoadOptionKind::kBoot), EFI_INVALID_PARAMETER);
  // The option goes only after the order has been rewritten; deleting it first would leave the
  // order naming an option that is gone.
  EXPECT_TRUE(IsStored(2));
  EXPECT_EQ(BootOrder(), std::vector<uint16_t>({2, 3}));
}

}  // namespace
}  // namespace lumvo::tests
