// The TCG2 page against a played TCG2 and host: the replies that it trusts and those it refuses, what it shows and
// stores, and the presence requests that it leaves in the host's area.
#include <array>
#include <map>

#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "base/hii/config_validator.h"
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "base/tpm/presence_area.h"
#include "drivers/tpm2_setup/capability.h"
#include "drivers/tpm2_setup/tpm2_form.h"
#include "drivers/tpm2_setup/tpm2_setup.texts.h"
#include "pcd/client.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/pei/fake_fw_cfg.h"
#include "uefi/industry/tpm.h"
#include "uefi/lumvo/tpm_state.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {
namespace {

using namespace drivers::tpm2_setup;
using Bytes8 = std::vector<uint8_t>;

// TPM structures are big-endian: the low size bytes go out with the highest first, so 0x0124 in
// two bytes becomes 01 24. Higher bits are dropped.
void PutBig(Bytes8& bytes, uint64_t value, size_t size) {
  for (size_t index = size; index-- > 0;) bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
}

// A successful reply with a true size field around the capability data.
Bytes8 Reply(const Bytes8& data, uint32_t code = TPM_RC_SUCCESS) {
  Bytes8 reply;
  PutBig(reply, TPM_ST_NO_SESSIONS, 2);
  // The size counts the 10-byte header, the flag byte and the data. One bank with three selection
  // bytes is 4 + 4 + 2 + 1 + 3 = 14 bytes of data, so the field says 25.
  PutBig(reply, sizeof(TpmMessageHeader) + 1 + data.size(), 4);
  PutBig(reply, code, 4);
  // The flag that tells whether more data is to be had; zero says that this is all.
  reply.push_back(0);
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

// One PCR bank as the TPM reports it. Each bit of select stands for a PCR, and a bank with no bit
// set is inactive.
struct Bank {
  uint16_t algorithm;
  Bytes8 select;
};

// A count given by the caller replaces the true one, so that a reply can claim more banks than it
// carries.
Bytes8 Banks(const std::vector<Bank>& banks, std::optional<uint32_t> count = std::nullopt) {
  Bytes8 data;
  PutBig(data, TPM_CAP_PCRS, 4);
  PutBig(data, count.value_or(banks.size()), 4);
  for (const Bank& bank : banks) {
    PutBig(data, bank.algorithm, 2);
    data.push_back(static_cast<uint8_t>(bank.select.size()));
    data.insert(data.end(), bank.select.begin(), bank.select.end());
  }
  return data;
}

// The value is taken as raw bytes, so a test can give a vendor's letters in their order or a value
// that is too short.
Bytes8 Property(uint32_t property, Bytes8 value) {
  Bytes8 data;
  PutBig(data, TPM_CAP_TPM_PROPERTIES, 4);
  PutBig(data, 1, 4);
  PutBig(data, property, 4);
  data.insert(data.end(), value.begin(), value.end());
  return data;
}

Bytes8 Big32(uint32_t value) {
  Bytes8 bytes;
  PutBig(bytes, value, 4);
  return bytes;
}

// Answers GetCapability from a table, by capability and property.
class FakeTcg2 {
 public:
  // The protocol's functions are static and get only the protocol pointer, so they find the fake
  // through current. Only one may live at a time.
  FakeTcg2() { current = this; }
  ~FakeTcg2() { current = nullptr; }

  void Install() { protocols_ = Must(InstalledProtocols::Install(nullptr, {&protocol})); }

  // Keyed by capability and property. A pair without an entry is answered with EFI_DEVICE_ERROR,
  // so a test lists only the replies that it cares about.
  std::map<std::pair<uint32_t, uint32_t>, Bytes8> replies;
  // Bits 0 to 2 are SHA1, SHA256 and SHA384; 0x2 makes SHA256 the only active bank.
  EFI_TCG2_BOOT_SERVICE_CAPABILITY capability{.HashAlgorithmBitmap = 0x7,
                                              .SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2,
                                              .NumberOfPCRBanks = 3,
                                              .ActivePcrBanks = 0x2};
  EFI_TCG2_PROTOCOL protocol{
      .GetCapability = GetCapability, .SubmitCommand = SubmitCommand, .GetActivePcrBanks = GetActivePcrBanks};

 private:
  static EFI_STATUS GetCapability(EFI_TCG2_PROTOCOL*, EFI_TCG2_BOOT_SERVICE_CAPABILITY* capability) {
    *capability = current->capability;
    return EFI_SUCCESS;
  }
  static EFI_STATUS GetActivePcrBanks(EFI_TCG2_PROTOCOL*, uint32_t* banks) {
    *banks = current->capability.ActivePcrBanks;
    return EFI_SUCCESS;
  }
  static EFI_STATUS SubmitCommand(EFI_TCG2_PROTOCOL*, uint32_t input_size, uint8_t* input, uint32_t output_size,
                                  uint8_t* output) {
    // The 10-byte header and three 32-bit fields: capability, property and count.
    EXPECT_EQ(input_size, 22U);
    // The fields arrive big-endian and are swapped to match the table's keys; capability is at
    // offset 10 and property at 14.
    const auto word = [&](size_t offset) { return std::byteswap(Load<uint32_t>(BytesAt(input, input_size), offset)); };
    const auto found = current->replies.find({word(10), word(14)});
    if (found == current->replies.end()) return EFI_DEVICE_ERROR;
    // A reply longer than the caller's buffer is cut without an error, and its size field still
    // tells the full length, so the driver has to notice the difference itself.
    std::copy_n(found->second.begin(), std::min<size_t>(found->second.size(), output_size), output);
    return EFI_SUCCESS;
  }

  static inline FakeTcg2* current = nullptr;
  InstalledProtocols protocols_;
};

// fw_cfg, QEMU's presence area and the TPM's interface register, over the machine below.
struct Host : FakeHardware {
  static constexpr uint64_t kInterfaceRegister = kTpmBase + 0x30;

  // Accesses that Host does not claim go on to the machine. Without DMA, fw_cfg is read through
  // the ports that In and Out pick out.
  explicit Host(FakeHardware& machine) : below(machine) { fw_cfg.offers_dma = false; }

  void OfferArea(uint64_t address, uint8_t version = 2) {
    // From here on the area answers at this address. The file carries only 32 bits of it, so the
    // address must lie below 4 GiB.
    area_base = address;
    fw_cfg.SetFile("etc/tpm/config", tpm::QemuTpmConfig{static_cast<uint32_t>(address), version, 1});
  }
  uint32_t Word(uint32_t offset) const { return Load<uint32_t>(BytesOf(area), offset); }

  uint32_t In(uint16_t port, size_t width) override {
    return FakeFwCfg::Decodes(port) ? fw_cfg.In() : below.In(port, width);
  }
  void Out(uint16_t port, size_t width, uint32_t value) override {
    if (FakeFwCfg::Decodes(port)) return fw_cfg.Out(port, value);
    below.Out(port, width, value);
  }
  uint64_t ReadMapped(uint64_t address, size_t width) override {
    if (address == kInterfaceRegister) return interface_id;
    // The whole access must lie in the area; one that crosses its end goes to the machine. Until
    // an area is offered its base is 0, so the first 4096 addresses count as the area.
    if (address >= area_base && address + width <= area_base + area.size()) {
      // The bytes are joined with the lowest address as the least significant, and WriteMapped
      // splits them the same way.
      uint64_t value = 0;
      for (size_t index = 0; index < width; ++index)
        value |= uint64_t{area[address - area_base + index]} << (8 * index);
      return value;
    }
    return below.ReadMapped(address, width);
  }
  void WriteMapped(uint64_t address, size_t width, uint64_t value) override {
    if (address == kInterfaceRegister) {
      interface_id = static_cast<uint32_t>(value);
      ++interface_writes;
    } else if (address >= area_base && address + width <= area_base + area.size()) {
      for (size_t index = 0; index < width; ++index)
        area[address - area_base + index] = static_cast<uint8_t>(value >> (8 * index));
      // Counted once for each access, under the offset where it starts, not for each byte.
      ++area_writes[address - area_base];
    } else {
      below.WriteMapped(address, width, value);
    }
  }

  FakeHardware& below;
  FakeFwCfg fw_cfg;
  uint64_t area_base = 0;
  std::array<uint8_t, 0x1000> area{};
  std::map<uint64_t, size_t> area_writes;
  uint32_t interface_id = 0x00006010;  // PTP, FIFO and CRB capable, CRB chosen.
  size_t interface_writes = 0;
};

constexpr uint64_t kArea = 0xFED45000;

TEST(TpmCapability, RepliesAreReadOnlyAsFarAsTheyGo) {
  const Bytes8 good = Reply(Banks({{TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF}}}));
  Bytes8 claims_more = good;
  // Byte 5 is the lowest of the big-endian size field, so 25 becomes 26, one byte more than
  // arrived.
  claims_more[5] += 1;
  Bytes8 claims_less = good;
  // A size of 11 covers only the header and the flag, although 25 bytes are there.
  claims_less[5] = 11;
  const struct {
    Bytes8 reply;
    bool parsed;
  } cases[] = {
      {good, true},
      {claims_more, false},
      {claims_less, false},
      {Bytes8(good.begin(), good.begin() + 11), false},
      {Reply(Banks({{TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF}}}), 0x101), false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(ParseCapabilityReply(test.reply).has_value(), test.parsed) << &test - cases;
  }
}

TEST(TpmCapability, BankListsOfTheWrongShapeAreUnknown) {
  // A count of nullopt marks data that must be refused: a selection of four bytes, six banks, a
  // count of two with one bank present, and data that ends inside the count.
  const struct {
    Bytes8 data;
    std::optional<size_t> count;
  } cases[] = {
      {Banks({{TPM_ALG_SHA1, {0, 0, 0}}, {TPM_ALG_SHA256, {0, 1, 0}}}), 2},
      {Banks({{TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF, 0xFF}}}), std::nullopt},
      {Banks(std::vector<Bank>(6, {TPM_ALG_SHA256, {0xFF}})), std::nullopt},
      {Banks({{TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF}}}, 2), std::nullopt},
      {Bytes8{0, 0, 0, 5, 0, 0}, std::nullopt},
  };
  for (const auto& test : cases) {
    const Result<PcrBankList> banks = ParsePcrBanks(test.data);
    ASSERT_EQ(banks ? std::optional(banks->count) : std::nullopt, test.count) << &test - cases;
    // Only the first case gets here. Its SHA1 bank has no bit set; the SHA256 bank has a single
    // one, which is enough to be active.
    if (banks) EXPECT_FALSE(banks->banks[0].active);
    if (banks) EXPECT_TRUE(banks->banks[1].active);
  }
  // A TPM answers with the first property at or after the one asked for, so a reply may hold a
  // neighbour's value and the property number has to be compared.
  EXPECT_STATUS(ParsePropertyValue(Property(TPM_PT_MANUFACTURER + 1, Big32(1)), TPM_PT_MANUFACTURER), EFI_DEVICE_ERROR);
  EXPECT_STATUS(ParsePropertyValue(Property(TPM_PT_MANUFACTURER, {1, 2}), TPM_PT_MANUFACTURER), EFI_DEVICE_ERROR);
  // A well-formed list of no commands does not hold the one looked for.
  EXPECT_STATUS(ListsCommand(Bytes8{0, 0, 0, 2, 0, 0, 0, 0}, 0x124), EFI_DEVICE_ERROR);
}

// Each 16-bit half is printed in decimal with at least two digits: 0x2019 is 8217 and 0x1023 is
// 4131, giving 82174131, while 1 and 2 become 01 and 02. A zero or a space after the vendor's
// letters is dropped.
TEST(TpmCapability, TheHidHasBothHalvesOfTheVersionWhole) {
  const struct {
    std::array<uint8_t, 4> letters;
    uint32_t version;
    std::u16string hid;
  } cases[] = {
      {{'X', 'Y', 'Z', 0}, 0x00010002, u"XYZ0102"},
      {{'W', 'X', 'Y', 'Z'}, 0x00010002, u"WXYZ0102"},
      {{'I', 'B', 'M', ' '}, 0x20191023, u"IBM82174131"},
      {{'A', 'B', 'C', 'D'}, 0xFFFFFFFF, u"ABCD6553565535"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Must(FormatHid(Load<uint32_t>(BytesOf(test.letters)), test.version)).View(), test.hid);
  }
  EXPECT_EQ(Must(DescribeHashBitmap(0x1F)).View(), u"SHA1, SHA256, SHA384, SHA512, SM3_256");
  // Bit 5 has no name here, so it adds nothing to the text.
  EXPECT_EQ(Must(DescribeHashBitmap(0x20)).View(), u"");
}

class Tpm2Page : public testing::Test {
 protected:
  void Start(bool with_tcg2 = true, const EFI_GUID& instance = Tpm20InstanceGuid) {
    // The settings, and the TCG2 protocol if there is to be one, must be in place before the
    // launch, because the driver looks at them as it starts.
    ASSERT_TRUE(pcd::WritePcd(kPcdTpmInstance, instance));
    ASSERT_TRUE(pcd::WritePcd(kPcdTpmInterface, 2));
    if (with_tcg2) tcg2_.Install();
    machine_.Launch("Tpm2Setup");
    for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      if (Must(RegisteredForms::Of(list)).Find(Tpm2ConfigFormsGuid) != nullptr) list_ = list;
    }
    ASSERT_NE(list_, nullptr);
  }

  // Reads the string from the HII database, so a test sees what the driver last put there without
  // a browser.
  std::u16string Shown(EFI_STRING_ID id) const { return std::u16string(Must(FetchHiiString(list_, id)).View()); }

  template <class T>
  T Stored(TerminatedText name) {
    return Must(ReadVariable<T>(name, Tpm2ConfigFormsGuid));
  }

  // Calls the driver's config access as a form browser would, on the handle that owns the page's
  // package list.
  EFI_STATUS Callback(EFI_BROWSER_ACTION action, EFI_QUESTION_ID question, uint8_t type, uint64_t number) {
    auto* access = Must(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(Must(DriverOfPackageList(list_))));
    // Written through the widest member, so the narrower ones read its low bytes.
    EFI_IFR_TYPE_VALUE value{.u64 = number};
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    return access->Callback(access, action, question, type, &value, &request);
  }
  EFI_STATUS Tick(EFI_QUESTION_ID bank, bool checked) {
    return Callback(EFI_BROWSER_ACTION_CHANGED, bank, EFI_IFR_TYPE_BOOLEAN, checked);
  }

  Machine machine_{{.volume = {"ConfigDatabaseService"}}};
  // The argument is read before Host is built and after machine_ is, so it is the hardware that
  // was current until then.
  Host host_{FakeHardware::Current()};
  FakeTcg2 tcg2_;
  EFI_HII_HANDLE list_ = nullptr;
};

TEST_F(Tpm2Page, ShowsWhatTheTpmAnswersAndStoresWhatItFound) {
  tcg2_.replies[{TPM_CAP_PCRS, 0}] =
      Reply(Banks({{TPM_ALG_SHA1, {0, 0, 0}}, {TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF}}, {TPM_ALG_SHA384, {0, 0, 0}}}));
  // Capability 2, a count of 1, and the attributes 0x02400124. Only the low 16 bits are the
  // command's number, 0x124, so the upper ones must not hinder the match.
  tcg2_.replies[{TPM_CAP_COMMANDS, 0x124}] = Reply(Bytes8{0, 0, 0, 2, 0, 0, 0, 1, 0x02, 0x40, 0x01, 0x24});
  tcg2_.replies[{TPM_CAP_TPM_PROPERTIES, TPM_PT_MANUFACTURER}] =
      Reply(Property(TPM_PT_MANUFACTURER, {'I', 'B', 'M', 0}));
  tcg2_.replies[{TPM_CAP_TPM_PROPERTIES, TPM_PT_FIRMWARE_VERSION_1}] =
      Reply(Property(TPM_PT_FIRMWARE_VERSION_1, Big32(0x20191023)));
  // The HID is expected to hold the first version word alone, so a mix-up with this second one
  // would show.
  tcg2_.replies[{TPM_CAP_TPM_PROPERTIES, TPM_PT_FIRMWARE_VERSION_2}] =
      Reply(Property(TPM_PT_FIRMWARE_VERSION_2, Big32(0x00163636)));
  // Stored before the start, so that the entry finds settings from an earlier boot.
  ASSERT_OK(WriteVariable(kConfigurationName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(uint8_t{1})));
  ASSERT_OK(
      WriteVariable(kVersionName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(Tcg2Version{{'1', '.', '4'}, 3, {}})));
  Start();

  EXPECT_EQ(Shown(kCurrentDevice), u"TPM 2.0");
  // This line and the next come from the PCR reply, not from the protocol's capability: both turn
  // unknown in the next test, where only the reply is bad.
  EXPECT_EQ(Shown(kActiveHash), u"SHA256");
  EXPECT_EQ(Shown(kSupportedHash), u"SHA1, SHA256, SHA384");
  EXPECT_EQ(Shown(kBiosHash), u"SHA1, SHA256, SHA384, SHA512");
  EXPECT_EQ(Shown(kEventLog), u"TCG_2");
  EXPECT_EQ(Shown(kHashBitmap), u"SHA1, SHA256, SHA384");
  EXPECT_EQ(Shown(kBankCount), u"3");
  EXPECT_EQ(Shown(kActiveBanks), u"SHA256");
  EXPECT_EQ(Shown(kCurrentInterface), u"PTP CRB");
  EXPECT_EQ(Shown(kInterfaceCapability), u"PTP FIFO, PTP CRB");
  // The HID is looked at after the form has been opened, as the driver fills it in on this call.
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_FORM_OPEN, 0x2000, EFI_IFR_TYPE_NUM_SIZE_8, 0));
  EXPECT_EQ(Shown(kHid), u"IBM82174131");

  EXPECT_EQ(Stored<uint8_t>(kDeviceDetectionName), kTpm20Device);
  EXPECT_EQ(Stored<uint8_t>(kConfigurationName), kTpm20Device);
  const auto info = Stored<Tcg2ConfigurationInfo>(kConfigurationInfoName);
  // Compared as bytes, so the size and the order of the fields are checked along with the values.
  EXPECT_EQ(ToVector(BytesOf(info)), (Bytes8{1, 1, 1, 0, 0, 2, 1, 1, 1}));
  // A version of 1.4 is not one that the form offers, so the form's defaults replace it.
  const auto version = Stored<Tcg2Version>(kVersionName);
  EXPECT_EQ(std::string_view(version.ppi_version), "1.3");
  EXPECT_EQ(version.acpi_revision, 4);
  // Nothing but the firmware may change what was detected.
  EXPECT_STATUS(WriteVariable(kDeviceDetectionName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(uint8_t{0})),
                EFI_WRITE_PROTECTED);
}

TEST_F(Tpm2Page, LyingRepliesAndAMissingTcg2LeaveTheBanksUnknown) {
  // Its size field claims more than the 1035 bytes that a reply may have.
  Bytes8 lying = Reply(Banks({{TPM_ALG_SHA256, {0xFF, 0xFF, 0xFF}}}));
  // Byte 4 is the second lowest of the size field, so 25, or 0x0019, becomes 0x1019, which is
  // 4121.
  lying[4] = 0x10;
  tcg2_.replies[{TPM_CAP_PCRS, 0}] = lying;
  // Its size field is true at 2011 bytes, but FakeTcg2 cuts the reply to the driver's buffer.
  Bytes8 huge = Reply(Bytes8(2000, 0));
  tcg2_.replies[{TPM_CAP_TPM_PROPERTIES, TPM_PT_MANUFACTURER}] = huge;
  Start();
  EXPECT_EQ(Shown(kActiveHash), u"[Unknown]");
  EXPECT_EQ(Shown(kSupportedHash), u"[Unknown]");
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_FORM_OPEN, 0x2000, EFI_IFR_TYPE_NUM_SIZE_8, 0));
  EXPECT_EQ(Shown(kHid), u"Unknown");

  for (const auto& instance : {EFI_GUID{}, Tpm12InstanceGuid}) {
    machine_.Restart();
    Start(false, instance);
    EXPECT_EQ(Shown(kCurrentDevice), instance == Tpm12InstanceGuid ? u"TPM 1.2" : u"Not Found");
    EXPECT_EQ(Shown(kActiveHash), u"[Unknown]");
    EXPECT_EQ(Stored<uint8_t>(kConfigurationName), instance == Tpm12InstanceGuid ? kTpm12Device : kNoTpmDevice);
  }
}

TEST_F(Tpm2Page, BanksTickedAddToTheActiveOnesInOneRequest) {
  host_.OfferArea(kArea);
  // Marks the area as not yet set up, so the driver must clear the old request and fill the
  // function table before its first use.
  host_.area[tpm::kAreaInitialised] = 0;
  host_.area[tpm::kLastRequest] = 9;
  Start();
  EXPECT_OK(Tick(0x2005, true));
  EXPECT_EQ(host_.Word(tpm::kRequest), 23U);
  // The parameter is the whole set of banks wanted: the active 0x2 and the ticked bit 2, 0x4.
  // Question 0x2003 is bit 0, so 0x2005 is bit 2.
  EXPECT_EQ(host_.Word(tpm::kRequestParameter), 0x6U);
  EXPECT_EQ(host_.Word(tpm::kLastRequest), 0U);
  EXPECT_EQ(host_.area[tpm::kFunctionTable + 23], tpm::kOperationAllowed);
  EXPECT_EQ(host_.area[tpm::kFunctionTable + 1], 0);

  // A second request writes only the request and its parameter.
  host_.area_writes.clear();
  EXPECT_OK(Tick(0x2003, true));
  // The tick adds to the pending 0x6, not to the active 0x2, or the first tick would be lost.
  EXPECT_EQ(host_.Word(tpm::kRequestParameter), 0x7U);
  for (const auto& [offset, count] : host_.area_writes) {
    EXPECT_TRUE(offset >= tpm::kRequest && offset < tpm::kRequestParameter + 4) << offset;
  }
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_CHANGED, 0x2001, EFI_IFR_TYPE_NUM_SIZE_8, tpm::kClear));
  EXPECT_EQ(host_.Word(tpm::kRequest), 5U);
  // The parameter question changes only the parameter; the request chosen just before stays.
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_CHANGED, 0x2002, EFI_IFR_TYPE_NUM_SIZE_32, 0x1234));
  EXPECT_EQ(host_.Word(tpm::kRequest), 5U);
  EXPECT_EQ(host_.Word(tpm::kRequestParameter), 0x1234U);
  EXPECT_EQ(Callback(EFI_BROWSER_ACTION_CHANGED, 0x2099, EFI_IFR_TYPE_NUM_SIZE_8, 0), EFI_UNSUPPORTED);
  // A known question with an action that the callback does not serve is refused just like an
  // unknown question.
  EXPECT_EQ(Callback(EFI_BROWSER_ACTION_RETRIEVE, 0x2001, EFI_IFR_TYPE_NUM_SIZE_8, 0), EFI_UNSUPPORTED);
}

TEST_F(Tpm2Page, AnAreaThatIsMissingOrMisplacedTakesNoRequest) {
  // In turn: no file; a file of eight bytes that names the good address but is not of the expected
  // form; address 0; and an address that is not on a page boundary.
  const struct {
    std::function<void(Host&)> offer;
  } cases[] = {
      {[](Host&) {}},
      {[](Host& host) { host.fw_cfg.SetFile("etc/tpm/config", std::array<uint8_t, 8>{0x00, 0x50, 0xD4, 0xFE, 2}); }},
      {[](Host& host) { host.OfferArea(0); }},
      {[](Host& host) { host.OfferArea(0xFED45F00); }},
  };
  for (const auto& test : cases) {
    machine_.Restart();
    // The host outlives the machine's restart, and a file left from the case before would hide
    // that this one offers none.
    host_.fw_cfg.files.clear();
    test.offer(host_);
    Start();
    EXPECT_EQ(Tick(0x2005, true), EFI_OUT_OF_RESOURCES) << &test - cases;
    EXPECT_EQ(Callback(EFI_BROWSER_ACTION_CHANGED, 0x2001, EFI_IFR_TYPE_NUM_SIZE_8, 5), EFI_OUT_OF_RESOURCES);
  }
  // The writes of all the cases add up here. Where the area's base is 0, a write through a null
  // address would be counted as well.
  EXPECT_TRUE(host_.area_writes.empty());
}

TEST_F(Tpm2Page, TheInterfaceChangesOnlyWhenItIsUnlockedAndCapable) {
  Start();
  // This action answers EFI_UNSUPPORTED even after the register was written, so the register, not
  // the status, shows the outcome.
  EXPECT_EQ(Callback(EFI_BROWSER_ACTION_CHANGING, 0x2008, EFI_IFR_TYPE_NUM_SIZE_8, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(host_.interface_id, 0x00006010U & ~(3U << 17));
  EXPECT_EQ(Callback(EFI_BROWSER_ACTION_CHANGING, 0x2008, EFI_IFR_TYPE_NUM_SIZE_8, 2), EFI_UNSUPPORTED);
  // The choice sits in bits 17 and 18: choice 1 leaves them 0 and choice 2 sets bit 17.
  EXPECT_EQ(host_.interface_id, 0x00006010U | (1U << 17));
  EXPECT_EQ(host_.interface_writes, 2U);

  // A locked interface, or one that cannot take the choice, is left as it is, and the user is told.
  for (const auto& [identifier, choice] : {std::pair(0x00086010U, 2U), {0x00002010U, 2U}, {0x00004010U, 1U}}) {
    // Set directly, so it does not count as a write. Bit 19 is the lock, bit 13 tells of FIFO and
    // bit 14 of CRB, so the second case cannot take choice 2 nor the third choice 1.
    host_.interface_id = identifier;
    EFI_STATUS status = EFI_SUCCESS;
    // The popup holds the callback until a key is pressed, so it runs inside Launch while the test
    // reads the screen.
    machine_.Launch([&] { status = Callback(EFI_BROWSER_ACTION_CHANGING, 0x2008, EFI_IFR_TYPE_NUM_SIZE_8, choice); });
    EXPECT_TRUE(machine_.Expect("Error: Fail to set PTP interface!"));
    machine_.Type("\r");
    EXPECT_EQ(status, EFI_DEVICE_ERROR);
    EXPECT_EQ(host_.interface_id, identifier);
  }
  EXPECT_EQ(host_.interface_writes, 2U);
}

TEST_F(Tpm2Page, SubmittedSettingsThatDifferFromThePlatformsAreWarnedOf) {
  Start();
  const struct {
    EFI_QUESTION_ID question;
    uint8_t type;
    uint64_t value;
    std::string warning;
  } cases[] = {
      {0x2009, EFI_IFR_TYPE_NUM_SIZE_64, 0x322E31, "presence interface version setting does not map"},
      {0x200A, EFI_IFR_TYPE_NUM_SIZE_8, 3, "ACPI table revision setting does not map"},
  };
  for (const auto& test : cases) {
    // Starts as a failure, so the success checked below can only come from the callback: a
    // mismatch is warned of but not refused.
    EFI_STATUS status = EFI_UNSUPPORTED;
    machine_.Launch([&] { status = Callback(EFI_BROWSER_ACTION_SUBMITTED, test.question, test.type, test.value); });
    EXPECT_TRUE(machine_.Expect(test.warning));
    machine_.Type("\r");
    EXPECT_OK(status);
  }
  // The platform's own values pass silently.
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_SUBMITTED, 0x2009, EFI_IFR_TYPE_NUM_SIZE_64, 0x332E31));
  EXPECT_OK(Callback(EFI_BROWSER_ACTION_SUBMITTED, 0x200A, EFI_IFR_TYPE_NUM_SIZE_8, 4));
}

}  // namespace
// The entry takes a stored version that the page offers without asking the validator, so the two must agree on each.
TEST_F(Tpm2Page, TheVersionsThatThePageOffersAreThoseThatTheValidatorAccepts) {
  Start();
  const String header =
      Must(BuildConfigHeader(Tpm2ConfigFormsGuid, kVersionName, ConfigPathOf(Must(DriverOfPackageList(list_)))));
  // Besides plain versions and revisions, the rows vary what is easily overlooked: bytes set after
  // the revision, a character behind the terminator, and a version without its last digit.
  const Tcg2Version versions[] = {
      {{'1', '.', '2'}, 3, {}}, {{'1', '.', '3'}, 4, {}}, {{'1', '.', '3'}, 3, {1, 2}},
      {{'1', '.', '4'}, 4, {}}, {{'1', '.', '3'}, 5, {}}, {{'1', '.', '3', 0, 'x'}, 4, {}},
      {{'1', '.'}, 4, {}},
  };
  for (const Tcg2Version& version : versions) {
    // The validator judges the setting that is stored, so each version is written before it is
    // asked about.
    ASSERT_OK(WriteVariable(kVersionName, Tpm2ConfigFormsGuid, kStoredSetting, BytesOf(version)));
    // Only the agreement is checked; the test does not say which of the versions are valid.
    EXPECT_EQ(OffersVersion(version),
              HiiConfigValidator(header.View(), EFI_HII_DEFAULT_CLASS_STANDARD, ValidatorAction::kValidate))
        << std::string_view(version.ppi_version, sizeof(version.ppi_version)) << " " << int{version.acpi_revision};
  }
}

}  // namespace lumvo::tests
