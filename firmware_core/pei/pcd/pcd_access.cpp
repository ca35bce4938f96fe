// This phase has one SKU, no variables and no set-callbacks.
#include "firmware_core/pei/pcd/pcd_access.h"

#include "base/memory/byte_reader.h"
#include "pcd/members.h"
#include "pei/lib/hobs.h"

namespace lumvo::firmware_core::pei::pcd {
namespace {

using namespace lumvo::pcd;
using namespace lumvo::pei;

// Answers PCD calls in the PEI phase from a database image kept in a GUID HOB. InstallPcdAccess
// makes the HOB, copies the image into it and then installs the PPI. Calls through the PPI open an
// EarlyService of their own over the HOB, so nothing is remembered outside it between calls.
class EarlyService {
 public:
  // HOBs move, so the image is found again for every call.
  static EarlyService Open() {
    EFI_HOB_GUID_TYPE* hob = FindGuidHob(PcdImageHob::kGuid);
    // Opening cannot fail: with no HOB, or with one whose contents do not parse, the service works
    // on an empty image.
    return EarlyService(hob == nullptr ? Image() : Image::Parse(HobData(*hob)).value_or(Image()));
  }

  const Database& Tokens() const { return database_; }
  void SelectSku(uint64_t /*sku*/) {}
  void* ReadPcdValue(size_t number, size_t width) const { return database_.ReadPcdValue(number, width); }

  Result<void> WritePcdValue(size_t number, size_t width, const void* data, size_t& size) {
    // TRY returns before StoreValue, so a refused write stores nothing.
    const Token token = TRY(database_.CheckWrite(number, width, data, size));
    return Database::StoreValue(token, BytesAt(data, size));
  }
  Result<void> WritePcdValueByGuid(const EFI_GUID* space, size_t number, size_t width, const void* data, size_t& size) {
    return WritePcdValue(database_.TokenFromExNumber(space, number), width, data, size);
  }

  Result<void> CallbackOnSet(size_t /*number*/, EFI_PCD_PROTOCOL_CALLBACK /*callback*/) { return EFI_UNSUPPORTED; }
  Result<void> CancelCallback(size_t /*number*/, EFI_PCD_PROTOCOL_CALLBACK /*callback*/) {
    return EFI_INVALID_PARAMETER;
  }

 private:
  explicit EarlyService(const Image& image) : database_(image, Image()) {}

  Database database_;
};

constexpr PcdAccessPpi kPpi{Members<EarlyService::Open>::ByNumberAndGuid()};
constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptor{kLastPpi, &PcdAccessPpi::kGuid, &kPpi};

}  // namespace

Result<void> InstallPcdAccess(Bytes image) {
  // The HOB is larger than the image by the tail that its header states: 4096 bytes with a tail of
  // 512 need 4608.
  const size_t size = image.size() + TRY(ReadAt<PcdDatabaseImage>(image, 0)).zeroed_tail_length;
  void* data = AddGuidHob(PcdImageHob::kGuid, size);
  if (data == nullptr) return EFI_OUT_OF_RESOURCES;
  MemoryMove(MutableBytesAt(data, size), image);
  // Comes last, since a call through the PPI looks for the HOB.
  return CallInstallPpi(&kDescriptor);
}

}  // namespace lumvo::firmware_core::pei::pcd
