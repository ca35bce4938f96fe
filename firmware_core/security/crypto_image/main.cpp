// The runtime crypto driver: the core's one copy of OpenSSL, for the variable service and the image loader, before
// and after the boot services end. It runs OpenSSL on a heap of its own in runtime memory, and puts its writable
// sections back after every call, so that nothing of one check is there at the next.
#include "base/formats/pe_image.h"
#include "base/memory/pages.h"
#include "base/memory/pool.h"
#include "base/memory/pool_heap.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "firmware_core/security/crypto_image/operations.h"
#include "firmware_core/security/crypto_image/pristine_data.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::firmware_core::security::crypto_image {
namespace {

// OpenSSL, started afresh, takes about 240 KiB to check a signature against two certificates; this leaves room for
// a db of some dozens. The operating system is kept from all of it.
constexpr size_t kHeapSize = 1 * kMiB;

constinit PoolHeap heap;
constinit PristineData pristine;

template <auto kOperation>
struct Kept;

template <class Outcome, class... Arguments, Outcome (*kOperation)(Arguments...)>
struct Kept<kOperation> {
  static Outcome Call(Arguments... arguments) {
    return pristine.Run([&] { return kOperation(arguments...); });
  }
};

// Made by the linker, so that the image's relocation reaches its members.
constinit RuntimeCryptoProtocol protocol{
    .Revision = RuntimeCryptoProtocol::kRevision,
    .HashStateSize = Kept<HashStateSize>::Call,
    .HashStart = Kept<HashStart>::Call,
    .HashFeed = Kept<HashFeed>::Call,
    .HashFinish = Kept<HashFinish>::Call,
    .CheckCertificate = Kept<CheckCertificate>::Call,
    .HashCertificateTbs = Kept<HashCertificateTbs>::Call,
    .VerifyPkcs7 = Kept<VerifyPkcs7>::Call,
    .GetSignedContent = Kept<GetSignedContent>::Call,
    .GetSignerChains = Kept<GetSignerChains>::Call,
    .GetCertificateFacts = Kept<GetCertificateFacts>::Call,
};

template <class T>
void Convert(T*& pointer) {
  void* address = pointer;
  if (RuntimeServices().ConvertPointer(0, &address) == EFI_SUCCESS) pointer = static_cast<T*>(address);
}

void Convert(MutableBytes& view) {
  uint8_t* start = view.data();
  Convert(start);
  view = {start, view.size()};
}

// Before the image itself is relocated, and outside any call: the next call's copy has these.
void ConvertAddresses(EFI_EVENT, void*) {
  Convert(heap.Area());
  PoolHeap* in_use = &heap;
  Convert(in_use);
  UsePoolHeap(in_use);
  pristine.VisitViews([](MutableBytes& view) { Convert(view); });
  EFI_SYSTEM_TABLE* system_table = &SystemTable();
  Convert(system_table);
  BindImage(ImageHandle(), system_table);
}

Result<Vector<MutableBytes>> WritableSections() {
  const auto* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  const MutableBytes memory = MutableBytesAt(loaded->ImageBase, loaded->ImageSize);
  const PeImage image = TRY(ReadImageHeaders(memory));
  Vector<MutableBytes> sections;
  for (size_t index = 0; index < image.SectionCount(); ++index) {
    const EFI_IMAGE_SECTION_HEADER section = image.Section(index);
    if ((section.Characteristics & EFI_IMAGE_SCN_MEM_WRITE) == 0 || section.VirtualSize == 0) continue;
    TRY(sections.Append(TRY(Slice(memory, image.OffsetOf(section.VirtualAddress), section.VirtualSize))));
  }
  return sections;
}

Result<void> Start() {
  const Vector<MutableBytes> sections = TRY(WritableSections());
  const MutableBytes copy =
      TRY(Pages::Allocate(PristineData::CopySize(sections.View()), EfiRuntimeServicesData)).Release();
  TRY(pristine.Keep(sections.View(), copy));
  heap.Attach(TRY(Pages::Allocate(kHeapSize, EfiRuntimeServicesData)).Release());
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, {.function = ConvertAddresses}))
      .Release();
  TRY(InstallForGood(nullptr, {&protocol}));
  // From here on everything that this image allocates lies in its heap, which every call leaves empty.
  UsePoolHeap(&heap);
  return {};
}

}  // namespace
}  // namespace lumvo::firmware_core::security::crypto_image

EFI_STATUS lumvo::Main() { return firmware_core::security::crypto_image::Start().Status(); }
