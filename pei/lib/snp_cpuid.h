// An SEV-SNP guest does not believe the host's CPUID answers: it has a page of them that the security processor
// checked.
#pragma once

#include "base/containers/function_view.h"
#include "base/machine/processor.h"

namespace lumvo::pei::inline lib {

inline constexpr uint32_t kCpuidExtendedState = 0x0D;

struct SnpCpuidEntry {
  uint32_t leaf;
  uint32_t subleaf;
  uint64_t xcr0;
  uint64_t xss;
  CpuidResult answer;
  uint64_t reserved;
};
static_assert(sizeof(SnpCpuidEntry) == 48);

struct SnpCpuidPage {
  uint32_t count;
  uint8_t reserved[12];
  std::array<SnpCpuidEntry, 85> entries;
};
static_assert(sizeof(SnpCpuidPage) == EFI_PAGE_SIZE);

struct CpuidRequest {
  uint32_t leaf;
  uint32_t subleaf;
  uint64_t xcr0;
  uint64_t cr4;
};

// The host is asked only for what differs between processors, and its failure is passed on. EFI_UNSUPPORTED when the
// page cannot answer.
Result<CpuidResult> AnswerFromCpuidPage(const SnpCpuidPage& page, const CpuidRequest& request,
                                        FunctionView<Result<CpuidResult>()> ask_host);

}  // namespace lumvo::pei::inline lib
