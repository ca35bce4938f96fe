// ConfigDatabaseService: joins the PEI phase's database with its own, and publishes them through four protocols.
#include "base/formats/hob_list.h"
#include "base/services/adapter.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "pcd/members.h"
#include "pcd/service/service.h"
#include "pcd/service/variable_backing.h"
#include "uefi/lumvo/read_only_variable.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::pcd::service {
namespace {

constexpr EFI_GUID kOwnFile = "80CF7257-87AB-47F9-A3FE-D50B76D89541"_guid;

constinit Service service;
Service& TheService() { return service; }

Result<void> GetInfoByGuid(const EFI_GUID* space, size_t number, EFI_PCD_INFO& info) {
  return service.FillTokenInfo(space, number, info);
}
Result<void> GetInfo(size_t token, EFI_PCD_INFO& info) { return service.FillTokenInfo(nullptr, token, info); }
size_t GetSku() { return service.SystemSku(); }

constexpr Pcd kPcd{Members<TheService>::ByNumberAndGuid()};
constexpr EFI_PCD_PROTOCOL kStandardPcd = Members<TheService>::ByGuidOnly();
constexpr GetPcdInfoProtocol kInfo{Function<GetInfo>, Function<GetInfoByGuid>, GetSku};
constexpr EFI_GET_PCD_INFO_PROTOCOL kStandardInfo{Function<GetInfoByGuid>, GetSku};

Result<Buffer> ReadOwnRawSection() {
  const auto* image = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  auto* volume = TRY(ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(image->DeviceHandle));
  void* section = nullptr;
  size_t size = 0;
  uint32_t authentication = 0;
  TRY(volume->ReadSection(volume, &kOwnFile, EFI_SECTION_RAW, 0, &section, &size, &authentication));
  return Buffer::Adopt(static_cast<uint8_t*>(section), size);
}

PeiImages FindPeiImages() {
  EFI_HOB_GUID_TYPE* live =
      FindNamedHob(FindConfigurationTable(EFI_HOB_LIST_GUID).value_or(nullptr), PcdImageHob::kGuid);
  if (live == nullptr) return {};
  EFI_HOB_GUID_TYPE* stored = FindNamedHob(std::to_address(HobData(*live).end()), PcdImageHob::kGuid);
  return {HobData(*live), stored == nullptr ? MutableBytes() : HobData(*stored)};
}

void OnLockProtocol() { LockVariableBackedPcds(service.Tokens()); }

Result<void> PcdServiceEntry() {
  TRY(service.Start(FindPeiImages(), TRY(ReadOwnRawSection())));
  void* registration = nullptr;
  Event locker = TRY(
      CreateProtocolArrivalEvent(ReadOnlyVariableRequestProtocol::kGuid, Notify::Of<OnLockProtocol>(), registration));
  InstalledProtocols access = TRY(InstalledProtocols::Install(nullptr, {&kPcd, &kStandardPcd}));
  TRY(InstallForGood(access.Handle(), {&kInfo, &kStandardInfo}));
  access.Release();
  locker.Release();
  return {};
}

}  // namespace
}  // namespace lumvo::pcd::service

EFI_STATUS lumvo::Main() { return pcd::service::PcdServiceEntry().Status(); }
