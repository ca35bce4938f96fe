// The protocol adapter, and register access in each kind of guest.
#include <array>

#include "base/machine/io.h"
#include "base/services/adapter.h"
#include "tests/support/check.h"
#include "tests/support/platform/fake_hardware.h"

namespace lumvo::tests {
namespace {

// Calls a C++ method through the protocol table that the adapter builds, then watches how register
// access behaves under TDX and SEV. Ruler serves two protocols and is reached through the second.
// TdxHost answers in place of the TDX module and the host, and keeps each request so that the test
// can compare the whole list in order.
struct MeasureProtocol {
  EFI_STATUS (*Measure)(MeasureProtocol* self, const CHAR16* text, size_t* length);
};

struct OtherProtocol {
  uint64_t revision;
};

// The signature is a template argument, so two rulers can differ in nothing else: a stranger has
// the right layout and is still refused.
template <uint64_t kOwnSignature>
struct Ruler : Implements<Ruler<kOwnSignature>, OtherProtocol, MeasureProtocol> {
  static constexpr uint64_t kSignature = kOwnSignature;

  Ruler() : Ruler::Implements({}, {Method<&Ruler::Measure>}) {}

  Result<void> Measure(Text text, size_t& length) const {
    length = text.size() * scale;
    return {};
  }

  size_t scale = 10;
};

TEST(Adapter, FindsTheObjectAndRefusesNullsAndStrangers) {
  Ruler<"RULE"_signature> ruler;
  Ruler<"ELSE"_signature> stranger;
  MeasureProtocol* table = ruler.Interface<MeasureProtocol>();
  size_t length = 0;
  EXPECT_STATUS(table->Measure(nullptr, u"abc", &length), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(table->Measure(stranger.Interface<MeasureProtocol>(), u"abc", &length), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(table->Measure(table, nullptr, &length), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(table->Measure(table, u"abc", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_OK(table->Measure(table, u"abc", &length));
  EXPECT_EQ(length, 30U);
}

struct TdxHost : FakeHardware {
  using Request = std::array<uint64_t, 5>;

  TdxHost() { guest_page.guest_type = GuestSecurityPage::kTdxGuest; }

  void Tdcall(hardware::TdcallRegisters& call) override {
    if (call.rax == 1) {
      // The low six bits of rcx, here 48, are the address width, which puts the shared bit at 47.
      // The bits of 0xFC0 above them must not leak into it. The exchange makes a failure happen
      // once.
      call = {.rax = std::exchange(module_failure, 0), .rcx = 0xFC0 | 48};
      return;
    }
    EXPECT_TRUE(call.rax == 0 && call.rcx == 0xFFEC && call.r10 == 0);
    requests.push_back({call.r11, call.r12, call.r13, call.r14, call.r15});
    call = {.r10 = std::exchange(host_failure, 0), .r11 = 0x1122'3344'5566'7788};
  }

  uint64_t module_failure = 0;
  uint64_t host_failure = 0;
  std::vector<Request> requests;
};

TEST(Guest, InTdxEveryAccessIsARequestAndAFailedOneHalts) {
  constexpr uint64_t kShared = 1ULL << 47;
  TdxHost host;
  host.module_failure = 1;
  // A failed call gives 0 and is not remembered, so the next one asks again and gets the mask.
  EXPECT_EQ(ReadTdxSharedBitMask(), 0U);
  EXPECT_EQ(ReadTdxSharedBitMask(), kShared);

  uint8_t byte = 0;
  ReadPortBytes(0x511, {&byte, 1});
  // Answers are cut to the width of the access: of 0x1122334455667788 one byte keeps 0x88 and four
  // bytes keep 0x55667788.
  EXPECT_EQ(byte, 0x88);
  EXPECT_EQ(ReadMmio(0xFED0'0000, 4), 0x5566'7788U);
  host.host_failure = 1;
  WritePort16(0x510, 7);
  // Each row is r11 to r15: 30 is port access with size, direction, port and value, 48 is memory
  // access at the shared address, and 12 is the halt that follows the refused write.
  EXPECT_EQ(host.requests,
            (std::vector<TdxHost::Request>{
                {30, 1, 0, 0x511, 0}, {48, 4, 0, kShared | 0xFED0'0000, 0}, {30, 2, 1, 0x510, 7}, {12, 0, 0, 0, 0}}));
}

TEST(Guest, OnlyPlainSevAvoidsStringInstructions) {
  // Bit 0 of the status is SEV and bit 1 is SEV-ES. With bit 0 alone the words are read without a
  // string instruction; otherwise a single one fetches both.
  for (const auto& [sev_status, string_instructions] : {std::pair{0b00, 1U}, {0b01, 0U}, {0b11, 1U}}) {
    FakeHardware machine;
    machine.guest_page.guest_type = GuestSecurityPage::kSevGuest;
    machine.cpuid = {{1, {.ecx = 1U << 31}}, {0x8000'0000, {.eax = 0x8000'001F}}, {0x8000'001F, {.eax = 2}}};
    machine.msrs[0xC001'0131] = sev_status;
    uint16_t words[2] = {};
    ReadPortWords(0x1F0, words);
    EXPECT_EQ(words[1], 0xFFFF);
    EXPECT_EQ(machine.string_instructions, string_instructions);
  }
}

}  // namespace
}  // namespace lumvo::tests
