// ConfigDatabaseService through its four protocols, on the platform's own images and on small ones made here.
#include "base/memory/sizes.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "pcd/client.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tools/pcd/image_builder.h"
#include "uefi/lumvo/read_only_variable.h"

namespace lumvo::tests {
namespace {

using namespace pcd;
using tools::pcd::TokenDefinition;

// Starts the configuration database on a simulated machine and uses it through its protocols. The
// first two tests take the platform's images or none. The others build a PEI and a DXE image from
// one token list, may edit the bytes, and then call Start(), which hands the first image over in a
// HOB and the second inside the driver's file. Edits therefore have to come before Start(). The
// callback and lock tests write to one shared log, which they clear first.
TEST(PlatformDatabase, JoinsBothImagesAndKeepsSomeTokensInVariables) {
  const Machine machine({.volume = {"ConfigDatabaseService"}});
  VisitPcdTokens([](const auto&... tokens) {
    const auto check = [](const auto& token) {
      // Tokens differ in type, so their values are compared as bytes.
      EXPECT_EQ(ToVector(BytesOf(ReadPcd(token))), ToVector(BytesOf(token.initial))) << token.name;
    };
    (check(tokens), ...);
  });
  EXPECT_TRUE(WritePcd(kPcdPci64Size, kGiB));
  EXPECT_EQ(ReadPcd(kPcdPci64Size), kGiB);

  // The variable is written behind the database's back, and the token reads it right away: 5 comes
  // from the variable and not from a copy.
  EXPECT_OK(WriteVariable(u"Timeout", kPcdTimeoutVendor, kPersistentVariable, BytesOf(uint16_t{5})));
  EXPECT_EQ(ReadPcd(kPcdBootTimeout), 5);

  EXPECT_TRUE(WritePcd(kPcdTpm2AcpiTableRev, 3));
  uint32_t attributes = 0;
  // The revision sits at byte 8. The variable didn't exist, so the first 8 bytes come from the
  // default of the token that shares it.
  EXPECT_EQ(ToVector(Must(ReadVariableToPool(u"TCG2_VERSION", Tpm2ConfigFormsGuid, &attributes))),
            (Blob{'1', '.', '3', 0, 0, 0, 0, 0, 3}));
  // 3 is non-volatile (1) plus boot service access (2).
  EXPECT_EQ(attributes, 3U);
}

TEST(PlatformDatabase, ReadsAsZeroWithoutTheService) {
  // No driver is in the volume, so no protocol is found; a read then gives 0 and a write reports
  // false.
  const Machine machine;
  EXPECT_EQ(ReadPcd(kPcdConsoleColumns), 0U);
  EXPECT_FALSE(WritePcd(kPcdConsoleColumns, 100));
}

// kBoth has tokens in both images, kDxeOnly in the DXE image alone. kVendor names the variable
// "Kept" and is no token space, which a test uses as an unknown one.
constexpr EFI_GUID kBoth = "11111111-0000-0000-0000-000000000000"_guid;
constexpr EFI_GUID kDxeOnly = "22222222-0000-0000-0000-000000000000"_guid;
constexpr EFI_GUID kVendor = "33333333-0000-0000-0000-000000000000"_guid;
// Plays the VPD region. kInVpd holds the offset 4, which leads to the second word, 0xC0FFEE.
constexpr uint32_t kVpd[] = {0, 0xC0FFEE};

// The numbers run without gaps from 1, since each image is built from a first and a last one: 1 to
// 3 for PEI, 4 to 13 for DXE. A new token has to go into the right range and into the list of the
// constructor.
enum : size_t {
  kPeiNumber = 1,
  kPeiBuffer,
  kPeiExtended,
  kFlag,
  kBuffer,
  kKeptNumber,
  kKeptBuffer,
  kInVpd,
  kInStrings,
  kInTail,
  kDxeExtended,
  kOtherSpace,
  kVpdBase
};

// Holds the images as plain bytes that a test may change, and the machine that Start() makes from
// them.
class SmallDatabase : public testing::Test {
 protected:
  using Four = std::array<char, 4>;

  SmallDatabase() {
    const auto in = [](const EFI_GUID& space, TokenDefinition token) { return token.space = space, token; };
    const auto of = []<class T>(const PcdToken<T>& token) { return TokenDefinition::Of(token); };
    // Follows the order of the enumeration. Two tokens share the variable "Kept": KeptBuffer at
    // bytes 2 to 5 and KeptNumber at bytes 8 to 11. Bytes 0, 1, 6 and 7 belong to no token.
    const std::vector tokens = {
        of(PcdToken<uint16_t>{kPeiNumber, "PeiNumber", 1}),
        of(PcdToken<Four>{kPeiBuffer, "PeiBuffer"}),
        in(kBoth, of(PcdToken<uint16_t>{kPeiExtended, "PeiExtended", 3, {}, 30})),
        of(PcdToken<bool>{kFlag, "Flag"}),
        of(PcdToken<Four>{kBuffer, "Buffer", {"abc"}}),
        of(PcdToken<uint32_t>{kKeptNumber, "KeptNumber", 6, {u"Kept", kVendor, 8}}),
        of(PcdToken<Four>{kKeptBuffer, "KeptBuffer", {"def"}, {u"Kept", kVendor, 2}}),
        of(PcdToken<uint32_t>{kInVpd, "InVpd", sizeof(uint32_t)}),
        of(PcdToken<Four>{kInStrings, "InStrings"}),
        of(PcdToken<uint64_t>{kInTail, "InTail", 9}),
        in(kBoth, of(PcdToken<uint8_t>{kDxeExtended, "DxeExtended", 11, {}, 20})),
        in(kDxeOnly, of(PcdToken<uint8_t>{kOtherSpace, "OtherSpace", 12, {}, 20})),
        of(PcdToken<uint64_t>{kVpdBase, "VpdBase", AddressOf(kVpd), {}, kPcdVpdBase.extended_number})};
    pei = tools::pcd::BuildImage(tokens, kPeiNumber, kPeiExtended);
    dxe = tools::pcd::BuildImage(tokens, kFlag, kVpdBase);
    // What the build has no use for.
    Word(kInVpd).bits |= std::to_underlying(Storage::kVpd);
    Word(kInStrings).bits |= std::to_underlying(Storage::kString);
    // Moves the token's offset to the end of the image: with a length of 400 and a value at 120,
    // adding 280 gives 400. The token then lies in the zeroed tail, whose 8 bytes just hold it,
    // and reads as 0 instead of its initial 9.
    Word(kInTail).bits += Header(dxe).length - Word(kInTail).Offset();
    Header(dxe).zeroed_tail_length = 8;
  }

  // Refers into the blob itself, so a resize of the blob ends the reference.
  static PcdDatabaseImage& Header(Blob& image) { return *reinterpret_cast<PcdDatabaseImage*>(image.data()); }
  PcdTokenWord& Word(size_t token) {
    // Indexes from the first DXE token: kInVpd is 8 - 4 = 4. PEI tokens have no word here.
    return reinterpret_cast<PcdTokenWord*>(&dxe[Header(dxe).token_words])[token - kFlag];
  }

  const Pcd& Start() {
    VolumeFile driver("ConfigDatabaseService");
    driver.raw_sections = {dxe};
    MachineOptions options{.volume = {driver}, .hobs = {{PcdImageHob::kGuid, pei}}, .console = false};
    // A second HOB of the same GUID follows the first, for tests that store PEI patches.
    if (!stored_pei.empty()) options.hobs.push_back({PcdImageHob::kGuid, stored_pei});
    machine.reset();
    // Every call makes a new machine, so references that an earlier Start() returned are dead from
    // here on.
    machine.emplace(options);
    return *Must(LocateProtocol<Pcd>());
  }

  Blob pei, stored_pei, dxe;
  std::optional<Machine> machine;
};

TEST_F(SmallDatabase, ReadsAndWritesEveryKindOfStorage) {
  const Pcd& pcd = Start();
  const auto& standard = *Must(LocateProtocol<EFI_PCD_PROTOCOL>());
  EXPECT_EQ(standard.Get16(&kBoth, 30), 3);
  EXPECT_OK(standard.Set8(&kDxeOnly, 20, 99));
  // Both spaces have a token with the extended number 20. The write through the standard protocol
  // changes the one in kDxeOnly, and the other keeps 11.
  EXPECT_EQ(std::pair(pcd.Get8(kDxeExtended), pcd.Get8(kOtherSpace)), std::pair(uint8_t{11}, uint8_t{99}));
  EXPECT_EQ(pcd.Get32(kInVpd), 0xC0FFEEU);
  // A VPD token can be read but not written.
  EXPECT_STATUS(pcd.Set32(kInVpd, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pcd.Get64(kInTail), 0U);
  EXPECT_OK(pcd.Set64(kInTail, 1));

  // One buffer for each place a buffer can be stored in: PEI data, DXE data, a variable and the
  // strings.
  for (const size_t token : {kPeiBuffer, kBuffer, kKeptBuffer, kInStrings}) {
    size_t size = 5;
    EXPECT_STATUS(pcd.SetPtr(token, &size, "large"), EFI_INVALID_PARAMETER);
    // A refused write puts the largest size allowed into size: 5 goes in and 4 comes out.
    EXPECT_EQ(size, 4U);
    EXPECT_EQ(pcd.GetSize(token), 4U);
    size = 2;
    EXPECT_OK(pcd.SetPtr(token, &size, "x"));
    // The size is the current one, not the capacity: "x" and its terminator make 2.
    EXPECT_EQ(pcd.GetSize(token), 2U);
    EXPECT_STREQ(static_cast<const char*>(pcd.GetPtr(token)), "x");
  }
}

TEST_F(SmallDatabase, RefusesBadTokensAndWidths) {
  Word(kFlag).bits |= 0x50000000;
  const Pcd& pcd = Start();
  // This is the width of kPeiNumber, so SetPtr() refuses that token for being a number and not for
  // its size.
  size_t size = 2;
  // Below the first token, past the last one, and an existing 16-bit token asked for at the wrong
  // width.
  for (const size_t token : {size_t{0}, size_t{kVpdBase + 1}, size_t{kPeiNumber}}) {
    EXPECT_EQ(pcd.Get32(token), 0U);
    EXPECT_EQ(pcd.GetPtr(token), nullptr);
    EXPECT_STATUS(pcd.Set32(token, 1), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(pcd.SetPtr(token, &size, "x"), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(pcd.GetSize(kPeiBuffer), 4U);
  EXPECT_STATUS(pcd.Set8ByGuid(&kVendor, 20, 1), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(pcd.SetBool(kFlag, true), EFI_NOT_FOUND);
}

TEST_F(SmallDatabase, MergesIntoVariablesOfAnyLength) {
  const Pcd& pcd = Start();
  const auto variable = [] { return ToVector(Must(ReadVariableToPool(u"Kept", kVendor))); };
  // The variable ends after the first byte of KeptBuffer. KeptNumber lies wholly behind the end
  // and gives its default, while the buffer joins 'X' with "ef" from its default.
  EXPECT_OK(WriteVariable(u"Kept", kVendor, kVolatileVariable, Blob{1, 2, 'X'}));
  EXPECT_EQ(pcd.Get32(kKeptNumber), 6U);
  EXPECT_STREQ(static_cast<const char*>(pcd.GetPtr(kKeptBuffer)), "Xef");
  EXPECT_OK(pcd.Set32(kKeptNumber, 7));
  // The write stretches the variable from 3 to 12 bytes. In a variable that exists the gap is
  // filled with zeros, so the buffer's "ef" is not carried over.
  EXPECT_EQ(variable(), (Blob{1, 2, 'X', 0, 0, 0, 0, 0, 7, 0, 0, 0}));

  EXPECT_OK(DeleteVariable(u"Kept", kVendor));
  const size_t pool = machine->PoolInUse();
  // A write that runs out of memory must leave the buffer at its full size of 4; one that succeeds
  // makes it 2.
  machine->FailEachAllocation([&] {
    size_t size = 2;
    const bool stored = pcd.SetPtr(kKeptBuffer, &size, "y") == EFI_SUCCESS;
    EXPECT_EQ(pcd.GetSize(kKeptBuffer), stored ? 2U : 4U);
  });
  // With no variable to merge into, the other token's default is written along: byte 8 holds the 6
  // of KeptNumber.
  EXPECT_EQ(variable(), (Blob{0, 0, 'y', 0, 0, 0, 0, 0, 6, 0, 0, 0}));
  EXPECT_EQ(machine->PoolInUse(), pool);
}

// The callbacks are plain functions without a context, so their log has to live at namespace
// scope.
std::string calls;

// Each letter makes a function with an address of its own, and so a separate callback to the
// database.
template <char kName>
void Note(const EFI_GUID* space, size_t number, const void* /*data*/, size_t size) {
  // A 4-byte write to token 30 of a named space gives "D30x:4 "; without a space the "x" is left
  // out.
  calls += kName + std::to_string(number) + (space == nullptr ? ":" : "x:") + std::to_string(size) + ' ';
}

// Changes the list of callbacks while the database is running it. Get16() still gives the old
// value here, as the write comes later.
void CancelsItselfAndB(const EFI_GUID*, size_t number, const void*, size_t) {
  const Pcd& pcd = *FindPcdInterface();
  calls += "old=" + std::to_string(pcd.Get16(number)) + ' ';
  EXPECT_OK(pcd.CancelCallback(nullptr, number, CancelsItselfAndB));
  EXPECT_OK(pcd.CancelCallback(nullptr, number, Note<'B'>));
}

TEST_F(SmallDatabase, RunsCallbacksBeforeTheWrite) {
  const Pcd& pcd = Start();
  calls.clear();
  for (const auto callback : {Note<'A'>, CancelsItselfAndB, Note<'B'>, Note<'A'>, Note<'C'>})
    EXPECT_OK(pcd.CallbackOnSet(nullptr, kPeiNumber, callback));
  EXPECT_OK(pcd.CallbackOnSet(&kBoth, 30, Note<'D'>));
  EXPECT_STATUS(pcd.Set32(kPeiNumber, 2), EFI_INVALID_PARAMETER);
  EXPECT_OK(pcd.Set16(kPeiNumber, 2));
  EXPECT_STATUS(pcd.Set32ByGuid(&kBoth, 30, 2), EFI_INVALID_PARAMETER);
  EXPECT_OK(pcd.Set16ByGuid(&kBoth, 30, 2));
  // A was registered twice and runs once. The second callback logs the old value 1 and removes
  // itself and B, yet C still runs. Set32() on token 1 leaves no trace, as it is refused before
  // the callbacks. By GUID, D is called with size 4 although that write is refused too.
  EXPECT_EQ(calls, "A1:2 old=1 C1:2 D30x:4 D30x:2 ");
  EXPECT_STATUS(pcd.CancelCallback(nullptr, kPeiNumber, Note<'B'>), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(pcd.CallbackOnSet(nullptr, kPeiNumber, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SmallDatabase, ListsTokensAndSpaces) {
  const Pcd& pcd = Start();
  // The last number is kept after the call that fails: 0 says that the list came to its end, the
  // starting number unchanged says that it isn't in this space.
  const auto list = [&](const EFI_GUID* space, size_t number = 0) {
    std::vector<size_t> numbers;
    while (pcd.GetNextToken(space, &number) == EFI_SUCCESS) numbers.push_back(number);
    numbers.push_back(number);
    return numbers;
  };
  using Numbers = std::vector<size_t>;
  // Token 3 and tokens from 11 on have extended numbers and are listed under their spaces instead.
  EXPECT_EQ(list(nullptr), (Numbers{1, 2, 4, 5, 6, 7, 8, 9, 10, 0}));
  EXPECT_EQ(list(nullptr, kPeiExtended), Numbers{kPeiExtended});
  // PEI tokens come before DXE tokens; the numbers aren't sorted.
  EXPECT_EQ(list(&kBoth), (Numbers{30, 20, 0}));
  EXPECT_EQ(list(&kBoth, 77), Numbers{77});

  std::vector<EFI_GUID> spaces;
  const EFI_GUID* space = nullptr;
  while (pcd.GetNextTokenSpace(&space) == EFI_SUCCESS) spaces.push_back(*space);
  // The last space comes from kVpdBase, which has an extended number but was given no space of its
  // own in the list.
  EXPECT_EQ(spaces, (std::vector{kBoth, kDxeOnly, kPcdExtendedTokenSpace}));
  EXPECT_EQ(space, nullptr);
}

TEST_F(SmallDatabase, DescribesTokens) {
  // Without its name table the PEI image still describes its tokens but has no names for them; DXE
  // names are not affected.
  Header(pei).name_table = 0;
  Start();
  const auto describe = [](const EFI_GUID* space, size_t number) -> std::string {
    EFI_PCD_INFO info;
    // Returns before info is read, since a failed call need not have filled it in.
    if (FindProtocolInterface<EFI_GET_PCD_INFO_PROTOCOL>()->GetInfo(space, number, &info) == EFI_NOT_FOUND)
      return "none";
    // The name is allocated for the caller, and the box frees it.
    const Box<char> name = Box<char>::Adopt(info.PcdName);
    return std::to_string(info.PcdType) + ' ' + std::to_string(info.PcdSize) + ' ' + (name ? name.Get() : "-");
  };
  // Number 0 asks about the space itself and not about a token.
  EXPECT_EQ(describe(nullptr, 0), "0 0 -");
  EXPECT_EQ(describe(nullptr, kPeiBuffer), "5 4 -");
  // The first number is the PI type: 0 for 8 bits, 4 for a boolean, 5 for a buffer.
  EXPECT_EQ(describe(nullptr, kFlag), "4 1 Lumvo.Flag");
  EXPECT_EQ(describe(nullptr, kDxeExtended), "none");
  EXPECT_EQ(describe(&kBoth, 20), "0 1 Lumvo.DxeExtended");
  EXPECT_EQ(describe(&kDxeOnly, 0), "0 0 Lumvo");
  EXPECT_EQ(describe(&kDxeOnly, 30), "none");
}

void AppendPatch(Blob& stored, const SkuPatchRecord& record, uint32_t offset, uint8_t value) {
  // Records start at multiples of 8. The length in the image's header isn't changed, so patches
  // lie behind the image proper.
  stored.resize(AlignUp(stored.size(), 8));
  stored.append_range(BytesOf(record));
  stored.append_range(BytesOf(SkuPatchEntry{offset, value}));
}

TEST_F(SmallDatabase, PatchesBothImagesForASkuOrNeither) {
  // Makes 7 a SKU that the DXE image knows. Done before the copy below, so that every row starts
  // with it.
  Store(dxe, Header(dxe).sku_list + 8, uint64_t{7});
  const Blob unpatched = dxe;
  const uint32_t flag = Word(kFlag).Offset();
  stored_pei = pei;
  // The offset is the first byte behind the header, where kPeiNumber lies. Of the three records
  // only the second may apply for SKU 7, so 77 must come out, never 66 or 88.
  AppendPatch(stored_pei, {7, 1, 24}, sizeof(PcdDatabaseImage), 66);
  AppendPatch(stored_pei, {7, 0, 24}, sizeof(PcdDatabaseImage), 77);
  AppendPatch(stored_pei, {8, 0, 24}, sizeof(PcdDatabaseImage), 88);
  // Only the first row can be applied. The others have a SKU missing from the DXE list, no DXE
  // patch for the wanted SKU, a record length of 0, one beyond the data, and an offset outside the
  // image.
  const struct {
    SkuPatchRecord record;
    uint32_t offset;
    size_t wanted;
    bool chosen;
  } cases[] = {{{7, 0, 24}, flag, 7, true}, {{8, 0, 24}, flag, 8, false}, {{6, 0, 24}, flag, 7, false},
               {{6, 0, 0}, flag, 7, false}, {{7, 0, 28}, flag, 7, false}, {{7, 0, 24}, 0xFFFF, 7, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    dxe = unpatched;
    AppendPatch(dxe, row.record, row.offset, true);
    const Pcd& pcd = Start();
    pcd.SetSku(row.wanted);
    // The stored PEI patch for SKU 7 is good in every row, yet it must not take effect when the
    // DXE side fails: both images change or neither does.
    EXPECT_EQ(FindProtocolInterface<GetPcdInfoProtocol>()->GetSku(), row.chosen ? 7U : 0U);
    EXPECT_EQ(pcd.Get16(kPeiNumber), row.chosen ? 77 : 1);
    EXPECT_EQ(pcd.GetBool(kFlag), row.chosen);
  }

  dxe = unpatched;
  AppendPatch(dxe, {8, 0, 24}, flag, true);
  // Set in the PEI image, this makes the service apply the DXE patch for 8 at its start, and the
  // later SetSku(7) changes nothing.
  Header(pei).system_sku = 8;
  const Pcd& pcd = Start();
  pcd.SetSku(7);
  EXPECT_TRUE(pcd.GetBool(kFlag)) << "the PEI phase has chosen";
  EXPECT_EQ(FindProtocolInterface<GetPcdInfoProtocol>()->GetSku(), 8U);
}

TEST_F(SmallDatabase, LocksReadOnlyVariablesWhenItCan) {
  // The token's offset leads to its variable record, and the property byte is set there before the
  // driver sees the image.
  dxe[Word(kKeptBuffer).Offset() + offsetof(VariableBackingRecord, properties)] = VariableBackingRecord::kReadOnly;
  Start();
  // Removes the instances the machine came with, so the one installed below is the only one to be
  // found.
  for (const EFI_HANDLE handle : Must(HandlesWith(ReadOnlyVariableRequestProtocol::kGuid))) {
    EXPECT_OK(BootServices().UninstallProtocolInterface(handle, &ReadOnlyVariableRequestProtocol::kGuid,
                                                        Must(ProtocolOn<ReadOnlyVariableRequestProtocol>(handle))));
  }
  calls.clear();
  // Static, because the protocol stays installed after the test's body has ended.
  static constexpr ReadOnlyVariableRequestProtocol kLocks{
      [](auto*, const CHAR16* name, const EFI_GUID*) { return calls += Utf8(name), EFI_SUCCESS; }};
  // Installed only after the service has started, so the request must be made when the protocol
  // appears. The name is logged once, for one request.
  EXPECT_OK(InstallForGood(nullptr, {&kLocks}));
  EXPECT_EQ(calls, "Kept");
}

}  // namespace
}  // namespace lumvo::tests
