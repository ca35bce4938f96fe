// Describes the information blocks of an adapter.
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "shell/lib/inspector/dumpers.h"
#include "shell/lib/inspector/guid_names.h"
#include "shell/lib/inspector/inspector.texts.h"
#include "uefi/protocol/adapter_information.h"

namespace lumvo::shell::inspector {
namespace {

Result<String> Describe(const EFI_ADAPTER_INFO_MEDIA_STATE& block) {
  return FormatText(kMediaState, block.MediaState, block.MediaState);
}

Result<String> Describe(const EFI_ADAPTER_INFO_NETWORK_BOOT& block) {
  return FormatText(kNetworkBoot, block.iScsiIpv4BootCapablity, block.iScsiIpv6BootCapablity, block.FCoeBootCapablity,
                    block.OffloadCapability, block.iScsiMpioCapability, block.iScsiIpv4Boot, block.iScsiIpv6Boot,
                    block.FCoeBoot);
}

Result<String> Describe(const EFI_ADAPTER_INFO_SAN_MAC_ADDRESS& block) {
  const auto& bytes = block.SanMacAddress.Addr;
  return FormatText(kSanMacAddress, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

Result<String> Describe(const EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT& block) {
  return FormatText(kUndiIpv6Support, block.Ipv6Support);
}

struct BlockKind {
  EFI_GUID type;
  Text name;
  Result<String> (*describe)(Bytes block);
};

template <class Block>
constexpr BlockKind KindOf(Text name) {
  return {Block::kGuid, name,
          [](Bytes block) -> Result<String> { return Describe(TRY(ReadAt<Block>(block, 0, EFI_BAD_BUFFER_SIZE))); }};
}

constexpr BlockKind kBlockKinds[] = {
    KindOf<EFI_ADAPTER_INFO_MEDIA_STATE>(u"gEfiAdapterInfoMediaStateGuid"),
    KindOf<EFI_ADAPTER_INFO_NETWORK_BOOT>(u"gEfiAdapterInfoNetworkBootGuid"),
    KindOf<EFI_ADAPTER_INFO_SAN_MAC_ADDRESS>(u"gEfiAdapterInfoSanMacAddressGuid"),
    KindOf<EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT>(u"gEfiAdapterInfoUndiIpv6SupportGuid"),
};

// The kind is null for a type that has only a name.
Result<String> DescribeBlock(EFI_ADAPTER_INFORMATION_PROTOCOL& adapter, const EFI_GUID& type, const BlockKind* kind) {
  void* answer = nullptr;
  size_t size = 0;
  TRY(adapter.GetInformation(&adapter, &type, &answer, &size));
  const Buffer block = Buffer::Adopt(static_cast<uint8_t*>(answer), size);
  return kind == nullptr ? FormatText(kUnknownInformation, type) : kind->describe(block);
}

void AppendType(TextBuilder& text, EFI_ADAPTER_INFORMATION_PROTOCOL& adapter, const EFI_GUID& type) {
  const BlockKind* kind = std::ranges::find(kBlockKinds, type, &BlockKind::type);
  if (kind == std::end(kBlockKinds)) kind = nullptr;
  const Result<String> name = kind == nullptr ? NameOfGuid(type) : String::From(kind->name);
  text.AppendResult(FormatText(kInformationTypeName, name ? name->View() : u"UnknownInfoType"));
  if (!name) return;
  const Result<String> description = DescribeBlock(adapter, type, kind);
  text.AppendResult(description ? description->Clone() : FormatText(kNoInformation, description.error()));
}

}  // namespace

Result<String> DumpAdapterInformation(EFI_HANDLE handle, bool verbose) {
  if (!verbose) return String::From(u"AdapterInfo");
  auto* adapter = TRY(ProtocolOn<EFI_ADAPTER_INFORMATION_PROTOCOL>(handle));
  EFI_GUID* types = nullptr;
  size_t count = 0;
  if (const EFI_STATUS status = adapter->GetSupportedTypes(adapter, &types, &count); EFI_ERROR(status)) {
    return FormatText(kNoInformationTypes, status);
  }
  TextBuilder text;
  text.AppendResult(kInformationTypesHeading.Fetch());
  for (size_t number = 1; const EFI_GUID& type : Vector<EFI_GUID>::Adopt(types, count)) {
    AppendType(text.AppendResult(FormatText(kInformationType, number++, type)), *adapter, type);
  }
  return text.Finish();
}

}  // namespace lumvo::shell::inspector
