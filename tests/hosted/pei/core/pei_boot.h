// Runs the real PEI core over volumes whose modules are functions of the test.
#pragma once

#include <csetjmp>
#include <deque>
#include <functional>

#include "pei/lib/hobs.h"
#include "tests/support/check.h"
#include "tests/support/platform/fake_hardware.h"
#include "tools/flash/volume_builder.h"

// These tests write a GUID as its first field alone.
#pragma clang diagnostic ignored "-Wmissing-field-initializers"

namespace lumvo::tests {

using namespace pei;
using namespace tools::flash;

using Log = std::vector<std::string>;

class PeiBoot : public testing::Test, public FakeHardware {
 public:
  // Temporary RAM is: a hole, the stack, a hole, the heap, a hole.
  static constexpr size_t kHoleSize = 0x1000;
  static constexpr size_t kStackSize = 0x4000;
  static constexpr size_t kHeapSize = 0x10000;
  static constexpr size_t kPermanentSize = 0x100000;

  PeiBoot();

  // The section that stands for a module's image: entering it logs its name, if it has one, and runs the body.
  Blob Code(const std::string& name, std::function<void()> body = [] {});
  static Blob Needs(const EFI_GUID& ppi);
  void AddModule(const std::string& name, std::function<void()> body = [] {});

  // Runs until the core stops the machine. Temporary RAM is overwritten as soon as the core is done with it.
  void Boot();
  void RunAsModule(std::function<void()> body);

  // For modules. Descriptors are made in the pool, so that they move with it.
  void InstallMemory(size_t size = kPermanentSize);
  static void Install(const EFI_GUID& guid, const void* ppi = nullptr);
  void Notify(size_t kind, const EFI_GUID& guid, std::function<void()> body);
  void Announce(const Blob& announced, const EFI_GUID& format = EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  static const EFI_PEI_SERVICES& Services() { return **FetchPeiServices(); }
  bool IsPermanent(const void* pointer) const { return AddressOf(pointer) - AddressOf(permanent) < kPermanentSize; }
  uint8_t* Stack() const { return temporary + kHoleSize; }

  static inline PeiBoot* running = nullptr;
  VolumeBuilder volume{EFI_GUID{0xB007}};
  std::vector<EFI_PEI_PPI_DESCRIPTOR> reset_ppis;
  Log log;
  EFI_PEI_FILE_HANDLE entered_file = nullptr;
  size_t core_loads = 0;
  uint8_t* temporary;
  uint8_t* permanent;

 private:
  void SpinForever() override { std::longjmp(stopped_, 1); }
  uint8_t* NewPages(size_t size);
  std::function<void()>* BodyOf(EFI_PEI_FILE_HANDLE file, uint32_t* authentication);
  void AddOwnPpis();

  struct alignas(EFI_PAGE_SIZE) Page {
    uint8_t bytes[EFI_PAGE_SIZE];
  };

  std::deque<std::vector<Page>> memory_;
  std::deque<std::function<void()>> bodies_;
  std::jmp_buf stopped_;
};

}  // namespace lumvo::tests
