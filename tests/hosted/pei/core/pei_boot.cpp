// The reset code and the image loader of the hosted PEI tests.
#include "tests/hosted/pei/core/pei_boot.h"

#include "base/memory/sizes.h"
#include "pei/core/foundation.h"
#include "tests/support/sample_image.h"
#include "uefi/pi/dependency.h"
#include "uefi/ppi/firmware_volume_info.h"
#include "uefi/ppi/load_file.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::tests {
namespace {

constexpr size_t kTemporarySize = 0x17000;
constexpr uint16_t kIdtLimit = 511;

struct NotifyWithBody : EFI_PEI_NOTIFY_DESCRIPTOR {
  std::function<void()>* body;
};

}  // namespace

PeiBoot::PeiBoot() {
  static_assert(kTemporarySize == 3 * kHoleSize + kStackSize + kHeapSize);
  running = this;
  temporary = NewPages(kTemporarySize);
  permanent = NewPages(kPermanentSize);
  volume.AddFile({0xC02E}, EFI_FV_FILETYPE_PEI_CORE, {});
}

uint8_t* PeiBoot::NewPages(size_t size) { return memory_.emplace_back(PagesFor(size)).front().bytes; }

Blob PeiBoot::Code(const std::string& name, std::function<void()> body) {
  bodies_.push_back([=, this] {
    if (!name.empty()) log.push_back(name);
    body();
  });
  return MakeSection(EFI_SECTION_RAW, BytesOf(bodies_.size() - 1));
}

Blob PeiBoot::Needs(const EFI_GUID& ppi) {
  Blob expression;
  tools::Append(expression, EFI_DEP_PUSH, ppi, EFI_DEP_END);
  return MakeSection(EFI_SECTION_PEI_DEPEX, expression);
}

void PeiBoot::AddModule(const std::string& name, std::function<void()> body) {
  volume.AddFile({}, EFI_FV_FILETYPE_PEIM, Code(name, std::move(body)));
}

std::function<void()>* PeiBoot::BodyOf(EFI_PEI_FILE_HANDLE file, uint32_t* authentication) {
  void* data = nullptr;
  if (EFI_ERROR(CallPei(&EFI_PEI_SERVICES::FindSectionData3, EFI_SECTION_RAW, 0, file, &data, authentication)))
    return nullptr;
  return &bodies_.at(Load<size_t>(BytesAt(data, sizeof(size_t))));
}

// The core asks this loader when its own finds no image in a file.
void PeiBoot::AddOwnPpis() {
  static const SampleImage kHeaders = SampleImage::Make();
  static constexpr EFI_PEIM_ENTRY_POINT2 kEnter = [](EFI_PEI_FILE_HANDLE file, const EFI_PEI_SERVICES**) {
    running->entered_file = file;
    (*running->BodyOf(file, nullptr))();
    return EFI_SUCCESS;
  };
  static constexpr EFI_PEI_LOAD_FILE_PPI kLoader{
      [](auto, EFI_PEI_FILE_HANDLE file, uint64_t* address, uint64_t* size, uint64_t* entry, uint32_t* authentication) {
        EFI_FV_FILE_INFO info;
        TRY(Services().FfsGetFileInfo(file, &info));
        const bool is_core = info.FileType == EFI_FV_FILETYPE_PEI_CORE;
        running->core_loads += is_core;
        if (!is_core && running->BodyOf(file, authentication) == nullptr) return EFI_NOT_FOUND;
        *address = AddressOf(&kHeaders);
        *size = sizeof(kHeaders);
        *entry = is_core ? reinterpret_cast<uintptr_t>(core::PeiFoundationEntry) : reinterpret_cast<uintptr_t>(kEnter);
        return EFI_SUCCESS;
      }};
  static constexpr EFI_PEI_TEMPORARY_RAM_DONE_PPI kDone{[] {
    MemoryFill(MutableBytesAt(running->temporary, kTemporarySize), 0xCC);
    return EFI_SUCCESS;
  }};
  reset_ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kLoader.kGuid, &kLoader});
  reset_ppis.push_back({kLastPpi, &kDone.kGuid, &kDone});
}

void PeiBoot::Boot() {
  AddOwnPpis();
  const Blob boot_volume = volume.Finish();
  uint8_t* placed = NewPages(boot_volume.size());
  std::ranges::copy(boot_volume, placed);
  idt = {kIdtLimit, AddressOf(Stack() + kStackSize - kIdtLimit - 1)};
  const EFI_SEC_PEI_HAND_OFF hand_off{sizeof(hand_off), placed,         boot_volume.size(),
                                      temporary,        kTemporarySize, Stack() + kStackSize + kHoleSize,
                                      kHeapSize,        Stack(),        kStackSize};
  if (setjmp(stopped_) == 0) core::PeiFoundationEntry(&hand_off, reset_ppis.data());
}

void PeiBoot::RunAsModule(std::function<void()> body) {
  bool finished = false;
  AddModule("", [&] { body(), finished = true; });
  Boot();
  EXPECT_TRUE(finished);
}

void PeiBoot::InstallMemory(size_t size) {
  EXPECT_OK(CallPei(&EFI_PEI_SERVICES::InstallPeiMemory, AddressOf(permanent), size));
}

void PeiBoot::Install(const EFI_GUID& guid, const void* ppi) {
  EXPECT_OK(CallInstallPpi(Must(NewInPool<EFI_PEI_PPI_DESCRIPTOR>(kLastPpi, Must(NewInPool<EFI_GUID>(guid)), ppi))));
}

void PeiBoot::Notify(size_t kind, const EFI_GUID& guid, std::function<void()> body) {
  const EFI_PEI_NOTIFY_DESCRIPTOR descriptor{kind | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                             Must(NewInPool<EFI_GUID>(guid)),
                                             [](auto, const EFI_PEI_NOTIFY_DESCRIPTOR* notify, void*) {
                                               (*static_cast<const NotifyWithBody*>(notify)->body)();
                                               return EFI_SUCCESS;
                                             }};
  EXPECT_OK(CallNotifyPpi(Must(NewInPool<NotifyWithBody>(descriptor, &bodies_.emplace_back(std::move(body))))));
}

// The volume is put into pages of the core's.
void PeiBoot::Announce(const Blob& announced, const EFI_GUID& format) {
  using Info = EFI_PEI_FIRMWARE_VOLUME_INFO_PPI;
  auto* pages = PointerAt<uint8_t>(CallAllocatePages(EfiBootServicesData, PagesFor(announced.size())));
  std::ranges::copy(announced, pages);
  Install(Info::kGuid, Must(NewInPool<Info>(format, pages, static_cast<uint32_t>(announced.size()), nullptr, nullptr)));
}

}  // namespace lumvo::tests
