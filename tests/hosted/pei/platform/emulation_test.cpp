// Trapped instructions, as the #VC and #VE handlers carry them out.
#include "pei/lib/guest_exceptions.h"
#include "pei/lib/instruction.h"
#include "pei/lib/snp_cpuid.h"
#include "tests/support/check.h"
#include "tests/support/pei/fake_hypervisor.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using Code = std::vector<uint8_t>;
using Registers = std::map<unsigned, uint64_t>;  // By their numbers in instructions.

enum : unsigned { kRax, kRcx, kRdx, kRbx, kRsp, kRbp, kRsi, kRdi, kR9 = 9, kR12 = 12, kR13 };
constexpr unsigned kA = FakeSevHost::kRax, kB = FakeSevHost::kRbx, kC = FakeSevHost::kRcx, kD = FakeSevHost::kRdx;
constexpr uint64_t kCode = 0x2000000, kDevice = 0xFEC00000, kOld = 0x1122334455667788, kLoaded = 0xF1F2F3F4F5F6F7F8;
constexpr uint64_t kIo = 0x7B, kMmio = 0x400, kMmioRead = 0x80000001, kMmioWrite = 0x80000002,
                   kUnsupported = 0x8000FFFF;

// Registers that are not given hold kOld.
Context ContextAt(const Code& code, const Registers& given, uint64_t error_code = 0) {
  MemoryMove(MutableBytesAt(PointerAt(kCode), code.size()), code);
  Context context{.ExceptionData = error_code, .Rip = kCode, .Cs = 0x3B};
  for (unsigned number = 0; number < 16; ++number)
    RegisterSlot(context, number) = given.contains(number) ? given.at(number) : kOld;
  return context;
}

Registers Changes(Context before, Context after) {
  Registers changes;
  for (unsigned number = 0; number < 16; ++number) {
    if (RegisterSlot(before, number) != RegisterSlot(after, number)) changes[number] = RegisterSlot(after, number);
  }
  return changes;
}

struct SevEmulation : testing::Test {
  SevEmulation() {
    host.answers = {{kA, 0xA}, {kB, 0xB}, {kC, 0xC}, {kD, 0xD}};
    PointerAt<uint64_t>(kResetPageTablesArea.base)[1024 + (kDevice >> 21)] &= ~FakeSevHost::kCBit;
  }

  Registers Run(uint64_t exit_code, const Code& code, const Registers& given = {}) {
    host.exits.clear();
    const Context before = ContextAt(code, given, exit_code);
    Context context = before;
    uint8_t vector = 29;
    EXPECT_TRUE(HandleVmmCommunication(vector, context));
    EXPECT_EQ(context.Rip, kCode + code.size());
    return Changes(before, context);
  }

  // The vector and the error code.
  std::pair<int, uint64_t> Fault(uint64_t exit_code, const Code& code, const Registers& given = {}) {
    host.exits.clear();
    const Context before = ContextAt(code, given, exit_code);
    Context context = before;
    uint8_t vector = 29;
    EXPECT_FALSE(HandleVmmCommunication(vector, context));
    EXPECT_TRUE(context.Rip == kCode && Changes(before, context).empty());
    return {vector, context.ExceptionData};
  }

  FakeSevHost host{FakeSevHost::kSevEs};
};

TEST_F(SevEmulation, ShowsTheHostOnlyTheRegistersThatItNeeds) {
  const struct {
    Code code;
    SevExit exit;
    Registers changes;
  } cases[] = {
      {{0x0F, 0x31}, {0x6E, 0, 0, {}}, {{kRax, 0xA}, {kRdx, 0xD}}},
      {{0x0F, 0x33}, {0x6F, 0, 0, {{kC, kOld}}}, {{kRax, 0xA}, {kRdx, 0xD}}},
      {{0x0F, 0xA2},
       {0x72, 0, 0, {{kA, 0x55667788}, {kC, 0x55667788}}},
       {{kRax, 0xA}, {kRbx, 0xB}, {kRcx, 0xC}, {kRdx, 0xD}}},
      {{0x0F, 0x08}, {0x76, 0, 0, {}}, {}},
      {{0x0F, 0x32}, {0x7C, 0, 0, {{kC, kOld}}}, {{kRax, 0xA}, {kRdx, 0xD}}},
      {{0x0F, 0x30}, {0x7C, 1, 0, {{kA, kOld}, {kC, kOld}, {kD, kOld}}}, {}},
      {{0x0F, 0x01, 0xD9}, {0x81, 0, 0, {{0xC8, 3 << 24}, {kA, kOld}}}, {{kRax, 0xA}}},
      {{0x0F, 0x01, 0xF9}, {0x87, 0, 0, {}}, {{kRax, 0xA}, {kRcx, 0xC}, {kRdx, 0xD}}},
      {{0x0F, 0x09}, {0x89, 0, 0, {}}, {}},
      {{0x0F, 0x01, 0xC8}, {0x8A, 0, 0, {{kA, kOld}, {kC, kOld}, {kD, kOld}}}, {}},
      {{0x0F, 0x01, 0xC9}, {0x8B, 0, 0, {{kA, kOld}, {kC, kOld}}}, {}},
      {{0xE4, 0x71}, {kIo, 0x00710211, 0, {{kA, 0}}}, {{kRax, 0x112233445566770A}}},  // in al, 0x71
      {{0xED}, {kIo, 0x77880241, 0, {{kA, 0}}}, {{kRax, 0xA}}},                       // in eax, dx
      {{0x66, 0x67, 0xEF}, {kIo, 0x77880120, 0, {{kA, 0x7788}}}, {}},                 // out dx, ax
  };
  for (const auto& row : cases) {
    EXPECT_EQ(Run(row.exit.code, row.code), row.changes) << &row - cases;
    EXPECT_EQ(host.exits, std::vector{row.exit});
  }
}

TEST_F(SevEmulation, KeepsDr7ToItself) {
  EXPECT_EQ(Run(0x27, {0x0F, 0x21, 0xFB}), (Registers{{kRbx, 0x400}}));
  Run(0x37, {0x41, 0x0F, 0x23, 0xF9}, {{kR9, 0x403}});
  EXPECT_EQ(host.exits, (std::vector<SevExit>{{0x37, 0, 0, {{kA, 0x403}}}}));
  EXPECT_EQ(Run(0x27, {0x0F, 0x21, 0xFB}), (Registers{{kRbx, 0x403}}));
  EXPECT_TRUE(host.exits.empty());
}

TEST_F(SevEmulation, MovesStringsInBatches) {
  host.answers.clear();
  std::vector<uint8_t> sent(5000), seen, received(6);
  for (size_t index = 0; index < sent.size(); ++index) sent[index] = index % 251;
  host.before_return = [&](Ghcb& ghcb, const SevExit& exit) {
    seen.append_range(std::span(ghcb.shared_buffer).first(exit.information2));
  };
  EXPECT_EQ(Run(kIo, {0xF3, 0x6E}, {{kRcx, 5000}, {kRdx, 0x3F8}, {kRsi, AddressOf(sent.data())}}),
            (Registers{{kRcx, 0}, {kRsi, AddressOf(sent.data()) + 5000}}));
  EXPECT_EQ(host.exits, (std::vector<SevExit>{
                            {kIo, 0x03F80E1C, 2032, {}}, {kIo, 0x03F80E1C, 2032, {}}, {kIo, 0x03F80E1C, 936, {}}}));
  EXPECT_EQ(seen, sent);

  host.before_return = [](Ghcb& ghcb, const SevExit&) { ghcb.shared_buffer.fill(7); };
  EXPECT_EQ(Run(kIo, {0x66, 0x6D}, {{kRdi, AddressOf(received.data())}}), (Registers{{kRdi, AddressOf(&received[2])}}));
  EXPECT_EQ(received, (Code{7, 7, 0, 0, 0, 0}));
}

// Every move is to or from kDevice + 0x10.
const Registers kAddressing{{kRbx, kDevice}, {kR12, 2}, {kR13, kDevice + 0x20}, {kRdi, Bit(32) + kDevice + 0x10}};
const struct {
  Code code;
  uint64_t size;
  std::optional<uint64_t> stored;
  Registers changes;
} kMoves[] = {
    {{0x8B, 0x43, 0x10}, 4, {}, {{kRax, 0xF5F6F7F8}}},                                        // mov eax, [rbx + 0x10]
    {{0x8A, 0x6B, 0x10}, 1, {}, {{kRcx, 0x112233445566F888}}},                                // mov ch, [rbx + 0x10]
    {{0x4E, 0x8B, 0x0C, 0xE3}, 8, {}, {{kR9, kLoaded}}},                                      // mov r9, [rbx + r12 * 8]
    {{0x66, 0x41, 0x8B, 0x95, 0xF0, 0xFF, 0xFF, 0xFF}, 2, {}, {{kRdx, 0x112233445566F7F8}}},  // mov dx, [r13 - 0x10]
    {{0x67, 0x0F, 0xB6, 0x07}, 1, {}, {{kRax, 0xF8}}},                                        // movzx eax, byte [edi]
    {{0x0F, 0xBF, 0x43, 0x10}, 2, {}, {{kRax, 0xFFFFF7F8}}},                  // movsx eax, word [rbx + 0x10]
    {{0x48, 0x0F, 0xBE, 0x43, 0x10}, 1, {}, {{kRax, 0xFFFFFFFFFFFFFFF8}}},    // movsx rax, byte [rbx + 0x10]
    {{0xA1, 0x10, 0, 0xC0, 0xFE, 0, 0, 0, 0}, 4, {}, {{kRax, 0xF5F6F7F8}}},   // mov eax, [address]
    {{0x67, 0xA2, 0x10, 0, 0xC0, 0xFE}, 1, 0x88, {}},                         // mov [address], al
    {{0x40, 0x88, 0x7B, 0x10}, 1, 0x10, {}},                                  // mov [rbx + 0x10], dil
    {{0x89, 0x04, 0x1D, 0x10, 0, 0, 0}, 4, 0x55667788, {}},                   // mov [rbx * 1 + 0x10], eax
    {{0x48, 0xC7, 0x43, 0x10, 0xFE, 0xFF, 0xFF, 0xFF}, 8, uint64_t(-2), {}},  // mov qword [rbx + 0x10], -2
    {{0x67, 0xC6, 0x05, 0x08, 0, 0xC0, 0xFC, 0x5A}, 1, 0x5A, {}},             // mov byte [eip + ...], 0x5A
};

TEST_F(SevEmulation, MovesToAndFromDevices) {
  uint64_t shown = 0;
  host.before_return = [&](Ghcb& ghcb, const SevExit&) {
    shown = Load<uint64_t>(ghcb.shared_buffer);
    Store(ghcb.shared_buffer, 0, kLoaded);
  };
  for (const auto& row : kMoves) {
    SCOPED_TRACE(&row - kMoves);
    EXPECT_EQ(Run(kMmio, row.code, kAddressing), row.changes);
    EXPECT_EQ(host.exits, (std::vector<SevExit>{{row.stored ? kMmioWrite : kMmioRead, kDevice + 0x10, row.size, {}}}));
    EXPECT_EQ(shown, row.stored.value_or(0));
  }
}

constexpr std::pair<int, uint64_t> kGeneralProtection{13, 0};

TEST_F(SevEmulation, NeverTakesPrivateMemoryForADevice) {
  for (const uint64_t address : {kCode, kDevice - 2, kDevice + 2 * kMiB - 2, 4 * kGiB}) {
    EXPECT_EQ(Fault(kMmio, {0x89, 0x03}, {{kRbx, address}}), kGeneralProtection);
    EXPECT_TRUE(host.exits.empty());
  }
  Run(kMmio, {0x89, 0x03}, {{kRbx, 0xFEE000F0}});
}

TEST_F(SevEmulation, RaisesAnExceptionForWhatItCannotDo) {
  const std::pair<uint64_t, Code> cases[] = {
      {0x78, {0xF4}}, {kMmio, {0x01, 0x03}},  {kMmio, {0x89, 0xC0}},     {0x7C, {0x0F, 0x31}},
      {kIo, {0x90}},  {0x89, Code(16, 0x2E)}, {0x87, {0x0F, 0x01, 0xF9}}};
  host.answers.erase(kD);
  for (const auto& [exit_code, code] : cases) {
    EXPECT_EQ(Fault(exit_code, code), kGeneralProtection);
    EXPECT_EQ(std::pair(host.exits.back().code, host.exits.back().information1), std::pair(kUnsupported, exit_code));
  }
}

TEST_F(SevEmulation, LetsTheHostRaiseOnlyTwoExceptions) {
  const std::pair<uint64_t, std::pair<int, uint64_t>> cases[] = {{0x80000306, {6, 0x89}},
                                                                 {0x00000018'80000B0D, {13, 0x18}},
                                                                 {0x80000B0E, kGeneralProtection},
                                                                 {0x306, kGeneralProtection},
                                                                 {0x80000006, kGeneralProtection}};
  for (const auto& [event, exception] : cases) {
    host.answers = {{0x398, 1}, {0x3A0, event}};
    EXPECT_EQ(Fault(0x89, {0x0F, 0x09}), exception);
  }
}

TEST_F(SevEmulation, SurvivesOneNestedExceptionButNotTwo) {
  Ghcb backup;
  int nested = 0;
  host.before_return = [&](Ghcb&, const SevExit&) {
    if (nested-- <= 0) return;
    host.answers[kA] = 0xBAD;
    Run(0x6E, {0x0F, 0x31});
  };
  nested = 1;
  EXPECT_THROW(Run(0x6E, {0x0F, 0x31}), MachineStopped) << "there is no backup page yet";
  GhcbCompanion::Of(CurrentGhcb()).backup = &backup;
  host.answers[kA] = 0xA;
  nested = 1;
  EXPECT_EQ(Run(0x6E, {0x0F, 0x31})[kRax], 0xAU);
  nested = 2;
  EXPECT_THROW(Run(0x6E, {0x0F, 0x31}), MachineStopped);
}

TEST_F(SevEmulation, AnswersCpuidFromTheCheckedPageUnderSnp) {
  host.msrs[kSevStatusMsr] = FakeSevHost::kSevSnp;
  host.msrs[0xDA0] = Bit(11);
  host.control_registers[hardware::ControlRegister::kCr4] = kCr4OsUsesXsave | kCr4ProtectionKeys;
  host.xcr0 = 7;
  host.answers = {{kA, UINT32_MAX}, {kB, UINT32_MAX}, {kC, UINT32_MAX}, {kD, UINT32_MAX}};
  const auto entry = [](uint32_t leaf, uint32_t subleaf, CpuidResult answer) {
    return SnpCpuidEntry{leaf, subleaf, 0, 0, answer, 0};
  };
  auto& page = *PointerAt<SnpCpuidPage>(kSnpCpuidArea.base);
  page = {UINT32_MAX,
          {},
          {entry(1, 0, {1, 2, 3, 4}), entry(4, 0, {5, 0, 0, 0}), entry(4, 1, {6, 0, 0, 0}), entry(7, 0, {}),
           entry(0xB, 0, {1, 1, 1, 1}), entry(0xD, 0, {7, 0, 0, 0}), entry(0xD, 1, {8, 0, 0, 0}),
           entry(0xD, 2, {256, 640, 0, 0}), entry(0xD, 2, {256, 640, 0, 0}), entry(0xD, 11, {16, 0, 0, 0}),
           entry(0x8000001E, 0, {1, 0x100, 0x200, 4})}};
  *PointerAt<SnpCpuidEntry>(kSnpCpuidArea.End()) = entry(0x99, 0, {1, 1, 1, 1});
  const std::array<uint64_t, 6> cases[] = {{1, 9, 1, 0xFF000002, 3, 0x204},
                                           {4, 1, 6, 0, 0, 0},
                                           {7, 0, 0, 0, 0x10, 0},
                                           {0xB, 0, 1, 1, 1, UINT32_MAX},
                                           {0xD, 0, 7, 896, 0, 0},
                                           {0xD, 1, 8, 848, 0, 0},
                                           {0x8000001E, 0, UINT32_MAX, 0x1FF, 0x2FF, 4},
                                           {0x99, 0, 0, 0, 0, 0}};
  for (const auto [leaf, subleaf, eax, ebx, ecx, edx] : cases) {
    EXPECT_EQ(Run(0x72, {0x0F, 0xA2}, {{kRax, Bit(32) | leaf}, {kRcx, Bit(32) | subleaf}}),
              (Registers{{kRax, eax}, {kRbx, ebx}, {kRcx, ecx}, {kRdx, edx}}))
        << leaf;
  }
  host.xcr0 = 0xF;
  EXPECT_EQ(Fault(0x72, {0x0F, 0xA2}, {{kRax, 0xD}, {kRcx, 0}}), kGeneralProtection);
}

struct TdxEmulation : testing::Test {
  using Calls = std::vector<FakeTdxHost::Call>;

  Registers Run(uint64_t reason, const Code& code, const Registers& given = {}, uint64_t qualification = 0,
                uint64_t address = 0) {
    host.calls.clear();
    host.exception_information = {.rcx = reason, .rdx = qualification, .r9 = address, .r10 = code.size()};
    const Context before = ContextAt(code, given);
    Context context = before;
    uint8_t vector = 20;
    EXPECT_TRUE(HandleVirtualizationException(vector, context));
    EXPECT_EQ(context.Rip, kCode + code.size());
    return Changes(before, context);
  }

  FakeTdxHost host;
};

TEST_F(TdxEmulation, AsksTheHost) {
  host.cpuid[0x40000000] = {1, 2, 3, 4};
  EXPECT_EQ(Run(10, {0x0F, 0xA2}, {{kRax, 0x40000000}}), (Registers{{kRax, 1}, {kRbx, 2}, {kRcx, 3}, {kRdx, 4}}));
  Run(32, {0x0F, 0x30}, {{kRcx, 0x3A}, {kRdx, 7}});
  EXPECT_EQ(host.calls, (Calls{{32, 0x3A, 0x7'55667788}}));
  EXPECT_EQ(Run(31, {0x0F, 0x32}, {{kRcx, 0x3A}}), (Registers{{kRax, 0x55667788}, {kRdx, 7}}));
  Run(30, {0x66, 0xEF}, {}, 0x0080'0001);
  EXPECT_EQ(host.calls, (Calls{{30, 2, 1, 0x80, 0x7788}}));
  host.other_ports[0x80] = 0xFFAB;
  EXPECT_EQ(Run(30, {0xEC}, {}, 0x0080'0008), (Registers{{kRax, 0x11223344556677AB}}));
  Code buffer{'o', 'k', 0};
  const uint64_t start = AddressOf(buffer.data());
  EXPECT_EQ(Run(30, {0xF3, 0x6E}, {{kRcx, 2}, {kRsi, start}}, 0x03F8'0030), (Registers{{kRcx, 0}, {kRsi, start + 2}}));
  EXPECT_EQ(host.serial, "ok");
  EXPECT_EQ(Run(30, {0x6C}, {{kRdi, start}}, 0x0080'0018), (Registers{{kRdi, start + 1}}));
  EXPECT_EQ(buffer, (Code{0xAB, 'k', 0}));
  EXPECT_EQ(Run(54, {0x0F, 0x09}), Registers());
  EXPECT_EQ(host.calls, Calls());
}

TEST_F(TdxEmulation, MovesToAndFromDevices) {
  constexpr uint64_t kShared = (kDevice + 0x10) | FakeTdxHost::kSharedBit;
  for (const auto& row : kMoves) {
    host.mapped[kDevice + 0x10] = kLoaded;
    EXPECT_EQ(Run(48, row.code, kAddressing, 0, kShared), row.changes);
    EXPECT_EQ(host.calls, (Calls{{48, row.size, row.stored.has_value(), kShared, row.stored.value_or(0)}}));
  }
}

TEST_F(TdxEmulation, HaltsAtWhatItCannotDo) {
  host.refused_functions = {31};
  for (const uint64_t reason : {2, 30, 31, 48}) {
    EXPECT_THROW(Run(reason, {0x89, 0x03}, {}, 7, kDevice), MachineStopped) << reason;
    EXPECT_EQ(host.calls.back()[0], 12U);
    EXPECT_EQ(host.calls.size(), reason == 31 ? 2U : 1U);
  }
}

}  // namespace
}  // namespace lumvo::tests
