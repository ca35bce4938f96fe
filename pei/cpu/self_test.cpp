// The reset code may give the result in a HOB or through either of two PPIs; the later source overrides the earlier.
#include "pei/cpu/self_test.h"

#include "base/machine/local_apic.h"
#include "base/memory/byte_reader.h"
#include "pei/lib/hobs.h"

namespace lumvo::pei::cpu {
namespace {

using OneProcessorPpi = EFI_SEC_PLATFORM_INFORMATION_PPI;
using AllProcessorsPpi = EFI_SEC_PLATFORM_INFORMATION2_PPI;

constexpr EFI_GUID kCallerId = "280251C4-1D09-4035-9062-839ACB5F18C1"_guid;

// Calls a PPI's member first for the size and then for the data.
template <class Ppi, class Member>
Result<Bytes> FetchPpiBuffer(Member Ppi::* member) {
  const Ppi* ppi = CallLocatePpi<Ppi>();
  if (ppi == nullptr) return EFI_NOT_FOUND;
  uint64_t size = 0;
  if ((ppi->*member)(FetchPeiServices(), &size, nullptr) != EFI_BUFFER_TOO_SMALL) return EFI_DEVICE_ERROR;
  const MutableBytes buffer = MutableBytesAt(CallAllocatePool(size), size);
  if (buffer.data() == nullptr || EFI_ERROR((ppi->*member)(FetchPeiServices(), &size, buffer.data()))) {
    return EFI_DEVICE_ERROR;
  }
  return Bytes(buffer);
}

uint32_t HealthFromHob() {
  EFI_HOB_GUID_TYPE* hob = FindGuidHob(OneProcessorPpi::kGuid);
  return hob == nullptr ? 0 : ReadAt<uint32_t>(HobData(*hob), 0).value_or(0);
}

Result<uint32_t> HealthAtLocationZero(Bytes records) {
  ByteReader reader(records);
  for (uint32_t left = TRY(reader.Read<EFI_SEC_PLATFORM_INFORMATION_RECORD2>()).NumberOfCpus; left > 0; --left) {
    const auto processor = TRY(reader.Read<EFI_SEC_PLATFORM_INFORMATION_CPU>());
    if (processor.CpuLocation == 0) return processor.InfoRecord.HealthFlags;
  }
  return EFI_NOT_FOUND;
}

Result<uint32_t> HealthFromOneProcessorPpi() {
  const Bytes record = TRY(FetchPpiBuffer(&OneProcessorPpi::PlatformInformation));
  if (ReadInitialApicIdentifier() != 0) return EFI_NOT_FOUND;
  return ReadAt<uint32_t>(record, 0);
}

EFI_STATUS PlatformInformation2(const EFI_PEI_SERVICES** /*services*/, uint64_t* size, void* record) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  const auto* hob = FindGuidHob<ProcessorBistHob>();
  size_t room = *size;
  const Result<void> outcome = CopyToCaller(hob == nullptr ? Bytes() : BytesOf(*hob), room, record);
  *size = room;
  return outcome.Status();
}

// One that is there already stays, unless it knows of no processor.
void OfferResult(const Result<Bytes>& existing_records) {
  static constexpr AllProcessorsPpi kPpi{PlatformInformation2};
  static constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptor{kLastPpi, &AllProcessorsPpi::kGuid, &kPpi};
  const auto existing = CallLocatePpi(AllProcessorsPpi::kGuid);
  if (!existing) {
    Ignore(CallInstallPpi(&kDescriptor));
  } else if (ReadAt<uint32_t>(existing_records.value_or(Bytes()), 0).value_or(0) == 0) {
    Ignore(CallPei(&EFI_PEI_SERVICES::ReInstallPpi, *existing, &kDescriptor));
  }
}

}  // namespace

void PublishSelfTestResult() {
  const Result<Bytes> records = FetchPpiBuffer(&AllProcessorsPpi::PlatformInformation2);
  const uint32_t health =
      (records ? HealthAtLocationZero(*records) : HealthFromOneProcessorPpi()).value_or(HealthFromHob());
  if (health != 0) {
    CallReportStatusCode(EFI_ERROR_CODE | EFI_ERROR_MAJOR, EFI_COMPUTING_UNIT_HOST_PROCESSOR | EFI_CU_HP_EC_SELF_TEST,
                         &kCallerId);
  }
  AddGuidHobCopy(ProcessorBistHob{.record = {1}, .boot_processor = {0, {health}}});
  OfferResult(records);
}

}  // namespace lumvo::pei::cpu
