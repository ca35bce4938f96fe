// Configuration strings: their conversion, their way to drivers and variables, and their validation.
#include "base/hii/config_string.h"
#include "base/hii/config_validator.h"
#include "base/hii/registered_forms.h"
#include "base/services/variable.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/hii_config_routing.h"

namespace lumvo::tests {
namespace {

using namespace test_form;

// Sends configuration strings through the routing protocol and the validator and compares the
// text, the bytes and the progress pointer that come back. The fixture registers a test form whose
// settings live partly in the driver and partly in a variable, so one request can reach both kinds
// of store. Header builds the part that names a store, and the tests append offsets, widths and
// values in hexadecimal. This header serves the block conversions, which need one but no driver
// behind it.
const std::u16string kAnyHeader = u"GUID=00000000000000000000000000000000&NAME=0041&PATH=00";

class Routing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(form_.Register()); }

  std::u16string Header(Text name) const {
    return std::u16string(Must(BuildConfigHeader(kFormsGuid, name, ConfigPathOf(form_.driver_handle()))).View());
  }
  // The request is a header without elements, so it covers the whole store.
  bool Validator(Text name, ValidatorAction action, EFI_DEFAULT_ID id = 0) const {
    return HiiConfigValidator(Header(name).c_str(), id, action);
  }

  // The machine comes first because the members below use its services while they are built, and
  // it is destroyed after them.
  Machine machine_{{.console = false}};
  TestForm form_;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing_ = Must(LocateProtocol<EFI_HII_CONFIG_ROUTING_PROTOCOL>());
};

TEST_F(Routing, BuildsAndMatchesHeadersInLowerCase) {
  const String header = Must(BuildConfigHeader(kFormsGuid, u"Az"));
  EXPECT_EQ(Utf8(header), "GUID=523f0e6bc791384ab5d42e87a1c90f63&NAME=0041007a&PATH=");
  // The path does not count: one header has the driver's and the other has none. GUID and name are
  // compared as text, so 0041 does not match 0041007a, nor do upper-case digits match lower-case
  // ones.
  EXPECT_TRUE(ConfigHeaderMatches(Header(u"Az"), header));
  EXPECT_FALSE(ConfigHeaderMatches(Header(u"A"), header));
  EXPECT_FALSE(ConfigHeaderMatches(u"GUID=523F0E6BC791384AB5D42E87A1C90F63&NAME=0041007a&PATH=", header));
}

TEST_F(Routing, ConvertsBlocksToText) {
  // Values are little-endian: offset 1 and width 2 take the bytes 02 AB and print as ab02. Offset
  // 3 and width 2 end at 5, past the 4 bytes. The width of sixteen Fs added to offset 1 would wrap
  // to 0 in 64 bits, so a plain check of the sum would let it pass.
  const uint8_t block[] = {1, 2, 0xAB, 4};
  const struct {
    Text elements;
    EFI_STATUS status;
    // On success the answer behind its header, otherwise the rest of the request from where
    // progress points.
    std::string answer_or_rest;
  } cases[] = {
      {u"&OFFSET=1&WIDTH=0002&OFFSET=0&WIDTH=1", EFI_SUCCESS,
       "&OFFSET=1&WIDTH=0002&VALUE=ab02&OFFSET=0&WIDTH=1&VALUE=01"},
      {u"&OFFSET=0&WIDTH=1&OFFSET=3&WIDTH=2", EFI_DEVICE_ERROR, "&OFFSET=3&WIDTH=2"},
      {u"&OFFSET=1&WIDTH=FFFFFFFFFFFFFFFF", EFI_INVALID_PARAMETER, "&OFFSET=1&WIDTH=FFFFFFFFFFFFFFFF"},
      {u"&OFFSET=&WIDTH=1", EFI_INVALID_PARAMETER, "&OFFSET=&WIDTH=1"},
      {u"&WIDTH=1", EFI_INVALID_PARAMETER, "&WIDTH=1"},
  };
  for (const auto& test : cases) {
    const std::u16string request = kAnyHeader + std::u16string(test.elements);
    const CHAR16* progress = nullptr;
    CHAR16* answer = nullptr;
    EXPECT_EQ(routing_->BlockToConfig(routing_, request.c_str(), block, sizeof(block), &answer, &progress),
              test.status);
    const String owned = String::Adopt(answer);
    EXPECT_EQ(Utf8(answer == nullptr ? progress : answer + kAnyHeader.size()), test.answer_or_rest);
  }
}

TEST_F(Routing, WritesABlockWhollyOrNotAtAll) {
  const struct {
    Text elements;
    EFI_STATUS status;
    // After a success this is the offset of the last byte written, so width 3 at offset 0 gives 2.
    // When the buffer is too small it is the length needed, 4 + 2 = 6, and a malformed string
    // leaves it at 4.
    size_t size;
    Blob block;
  } cases[] = {
      {u"&OFFSET=0&WIDTH=3&VALUE=A01", EFI_SUCCESS, 2, {0x01, 0x0A, 0, 9}},
      {u"&OFFSET=3&WIDTH=1&VALUE=1234", EFI_SUCCESS, 3, {9, 9, 9, 0x34}},
      {u"&OFFSET=0&WIDTH=1&VALUE=1&OFFSET=4&WIDTH=2&VALUE=1", EFI_BUFFER_TOO_SMALL, 6, {9, 9, 9, 9}},
      {u"&OFFSET=0&WIDTH=1&VALUE=1&OFFSET=1&WIDTH=1&VALUE=x", EFI_INVALID_PARAMETER, 4, {9, 9, 9, 9}},
      {u"&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 4, {9, 9, 9, 9}},
  };
  for (const auto& test : cases) {
    const std::u16string configuration = kAnyHeader + std::u16string(test.elements);
    // The 9s show which bytes were left alone: A01 at width 3 becomes 01 0A 00 and the fourth byte
    // stays. Where the second element fails, the first must leave no trace either.
    Blob block(4, 9);
    size_t size = block.size();
    const CHAR16* progress = nullptr;
    EXPECT_EQ(routing_->ConfigToBlock(routing_, configuration.c_str(), block.data(), &size, &progress), test.status);
    EXPECT_EQ(std::tie(size, block), std::tie(test.size, test.block)) << Utf8(test.elements);
  }
}

TEST_F(Routing, ReachesADriverAndAVariableInOneRequestAndAddsTheirDefaults) {
  static_assert(offsetof(Settings, count) == 0x36);
  const std::u16string count = Header(kStoreName) + u"&OFFSET=0036&WIDTH=0001";
  const std::u16string flag = Header(kVariableName) + u"&OFFSET=0000&WIDTH=0001";
  EXPECT_STATUS(ExtractConfiguration(flag.c_str()), EFI_NOT_FOUND);
  ASSERT_OK(RouteConfiguration((count + u"&VALUE=07&" + flag + u"&VALUE=00").c_str()));
  EXPECT_EQ(form_.settings.count, 7);
  EXPECT_EQ(Must(ReadVariable<uint8_t>(kVariableName, kFormsGuid)), 0);

  const std::u16string driver_part =
      count + u"&VALUE=07&" + Header(kStoreName) + u"&ALTCFG=0000&OFFSET=0036&WIDTH=0001&VALUE=0a&";
  // The request names no elements for the variable, so the answer covers all of it, followed by a
  // block for each default: 01 for default 0 and 00 for default 1.
  const std::u16string variable_part = flag + u"&VALUE=00&" +                                                      //
                                       Header(kVariableName) + u"&ALTCFG=0000&OFFSET=0000&WIDTH=0001&VALUE=01&" +  //
                                       Header(kVariableName) + u"&ALTCFG=0001&OFFSET=0000&WIDTH=0001&VALUE=00";
  EXPECT_EQ(Utf8(Must(ExtractConfiguration((count + u"&" + Header(kVariableName)).c_str()))),
            Utf8(driver_part + variable_part));
  const std::string everything = Utf8(Must(ExtractConfiguration({})));
  EXPECT_TRUE(everything.starts_with(Utf8(Header(kStoreName) + u"&OFFSET=0000")) &&
              everything.ends_with(Utf8(variable_part)));
}

TEST_F(Routing, PointsAtWhatFailed) {
  // With a valid part in front, progress has to point at the & of the part that failed and not at
  // the start of the request.
  const std::u16string good = Header(kStoreName) + u"&OFFSET=0&WIDTH=1";
  const std::pair<std::u16string, EFI_STATUS> endings[] = {{u"&" + kAnyHeader, EFI_NOT_FOUND},
                                                           {u"&" + Header(u"Other"), EFI_NOT_FOUND},
                                                           {u"&GUID=12&NAME=&PATH=", EFI_INVALID_PARAMETER},
                                                           {u"&OFFSET=1000&WIDTH=1", EFI_DEVICE_ERROR}};
  for (const auto& [ending, status] : endings) {
    const std::u16string request = good + ending;
    const CHAR16* progress = nullptr;
    CHAR16* results = nullptr;
    EXPECT_EQ(routing_->ExtractConfig(routing_, request.c_str(), &progress, &results), status);
    EXPECT_EQ(Utf8(progress), Utf8(ending));
  }
}

TEST_F(Routing, TheValidatorFindsWhatNoQuestionAdmitsAndDefaultsMendIt) {
  const std::pair<void (*)(Settings&), bool> cases[] = {
      {[](Settings& settings) { settings.offset = -300; }, true},
      {[](Settings& settings) { settings.offset = -301; }, false},
      {[](Settings& settings) { settings.count = 0xFB; }, false},
      {[](Settings& settings) { settings.enabled = 2; }, false},
      {[](Settings& settings) { std::ranges::fill(settings.name, u'x'); }, false},
      {[](Settings& settings) { settings.speed = 3; }, false},
  };
  for (const auto& [change, valid] : cases) {
    form_.settings = {.big = 0, .mask = 0};
    change(form_.settings);
    EXPECT_EQ(Validator(kStoreName, ValidatorAction::kValidate), valid) << &valid - &cases[0].second;
  }

  // The ranges are 0x00 to 0x1F and 0x10 to 0x36; they overlap and stop just before speed at 0x37.
  // Speed still holds the 3 of the last case, so passing shows that only requested bytes are
  // judged.
  const std::u16string without_speed = Header(kStoreName) + u"&OFFSET=0&WIDTH=20&OFFSET=10&WIDTH=27";
  EXPECT_TRUE(HiiConfigValidator(without_speed.c_str(), 0, ValidatorAction::kValidate));
  // No question has a default 7, so this succeeds and leaves speed at 3.
  EXPECT_TRUE(Validator(kStoreName, ValidatorAction::kApplyDefaults, 7));
  EXPECT_EQ(form_.settings.speed, 3);
  EXPECT_TRUE(Validator(kStoreName, ValidatorAction::kApplyDefaults));
  EXPECT_EQ(form_.settings.speed, kMedium);
  EXPECT_TRUE(Validator(kStoreName, ValidatorAction::kValidate));
}

// A value with fewer digits than its width has zeros in front.
TEST_F(Routing, TheValidatorReadsAShortValueAsZeroExtended) {
  // Static because the lambda below becomes a plain function pointer and so cannot capture
  // anything.
  static std::u16string answer;
  static EFI_HII_CONFIG_ACCESS_PROTOCOL answers_as_given{
      .ExtractConfig = [](EFI_HII_CONFIG_ACCESS_PROTOCOL*, const CHAR16* request, const CHAR16** progress,
                          CHAR16** results) {
        *progress = request + std::char_traits<CHAR16>::length(request);
        *results = Must(Must(String::From(answer.c_str())).Release());
        return EFI_SUCCESS;
      }};
  auto* real = Must(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(form_.driver_handle()));
  const auto swap = [&](void* from, void* to) {
    ASSERT_OK(BootServices().ReinstallProtocolInterface(form_.driver_handle(), &EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid,
                                                        from, to));
  };
  swap(real, &answers_as_given);
  static_assert(offsetof(Settings, enabled) == 0x35 && offsetof(Settings, speed) == 0x37);
  // Count lies at 0x36, between enabled and speed. In the first case 6 is read as 0x0006, giving
  // count 6 and speed 0; in the second, 1 gives enabled 1 and count 0.
  const std::pair<Text, bool> cases[] = {
      {u"&OFFSET=0036&WIDTH=0002&VALUE=6", true},   // The speed is 0.
      {u"&OFFSET=0035&WIDTH=0002&VALUE=1", false},  // The count is 0, below its minimum.
  };
  for (const auto& [elements, valid] : cases) {
    answer = Header(kStoreName) + std::u16string(elements);
    EXPECT_EQ(Validator(kStoreName, ValidatorAction::kValidate), valid) << Utf8(elements);
  }
  swap(&answers_as_given, real);
}

TEST_F(Routing, BitFieldsAreValidatedAndResetWithoutTheirNeighbours) {
  IfrOpcodeStream bits;
  bits.AppendOpcode(EFI_IFR_GUID_OP, BytesOf(EFI_IFR_GUID{.Guid = kBitFieldGuid}), {}, true);
  const uint32_t limits[] = {1, 5, 0};
  // Inside the bit-field scope, place and size count in bits: the question takes 3 bits from bit 4
  // on, and the limits allow 1 to 5.
  const EFI_IFR_NUMERIC three_bits{.Question = {.VarStoreId = 2, .VarStoreInfo = 4}, .Flags = 0x40 | 3};
  bits.AppendOpcode(EFI_IFR_NUMERIC_OP, BytesOf(three_bits), BytesOf(limits), true);
  bits.AppendOpcode(EFI_IFR_DEFAULT_OP, BytesOf(EFI_IFR_DEFAULT{}), Blob{2});
  bits.AppendEndOpcode();
  bits.AppendEndOpcode();
  IfrOpcodeStream forms;
  forms.AppendFormSet(kFormsGuid, 0, 0, kFormsGuid, [&] {
    forms.AppendVariableStore(2, kFormsGuid, kVariableName, 1, kPersistentVariable);
    forms.AppendForm(1, 0, [&] { forms.AppendGuidLabelOpcode(1); });
  });
  ASSERT_OK(UpdatePackageList(form_.hii_handle(), Must(BuildHiiPackageList(kFormsGuid, {Must(forms.Finish())}))));
  ASSERT_OK(UpdateFormBetweenLabels(form_.hii_handle(), {kFormsGuid, 1, 1}, Must(bits.Finish())));

  ASSERT_OK(WriteVariable(kVariableName, kFormsGuid, kPersistentVariable, Blob{0xEF}));
  EXPECT_FALSE(Validator(kVariableName, ValidatorAction::kValidate));
  EXPECT_TRUE(Validator(kVariableName, ValidatorAction::kApplyDefaults));
  // 0xEF has 110 in bits 4 to 6, which is 6 and above the maximum of 5. The default 2 puts 010
  // there and gives 0xAF, with bit 7 and the low four bits as they were.
  EXPECT_EQ(Must(ReadVariable<uint8_t>(kVariableName, kFormsGuid)), 0xAF);
  EXPECT_TRUE(Validator(kVariableName, ValidatorAction::kValidate));
}

}  // namespace
}  // namespace lumvo::tests
