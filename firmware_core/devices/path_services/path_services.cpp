// The three protocols' members. Each gives pool memory to its caller, or null for any failure.
#include "firmware_core/devices/path_services/path_services.h"

#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/path_services/text.h"
#include "uefi/protocol/device_path_text.h"
#include "uefi/protocol/device_path_utilities.h"

namespace lumvo::firmware_core::devices::path_services {
namespace {

using Path = EFI_DEVICE_PATH_PROTOCOL;

template <class Owner>
auto HandOver(Result<Owner> made) {
  return made ? made->Release().value_or(nullptr) : nullptr;
}

Result<DevicePathView> PathOrEmpty(const Path* path) {
  return path == nullptr ? DevicePathView() : DevicePathView::From(path);
}

Result<DevicePathNode> Checked(const Path& node) {
  if (node.Length < sizeof(node)) return EFI_INVALID_PARAMETER;
  return DevicePathNode(node);
}

Result<DevicePath> Duplicate(const Path* path) { return CloneDevicePath(TRY(DevicePathView::From(path))); }

Result<DevicePath> AppendPath(const Path* first, const Path* second) {
  return JoinDevicePaths(TRY(PathOrEmpty(first)), TRY(PathOrEmpty(second)));
}

Result<DevicePath> AppendNode(const Path* path, const Path* node) {
  DevicePathBuilder longer;
  longer.Append(TRY(PathOrEmpty(path)));
  if (node != nullptr) longer.Append(TRY(Checked(*node)));
  return longer.Finish();
}

Result<DevicePath> AppendInstance(const Path* path, const Path* instance) {
  const DevicePathView first = TRY(PathOrEmpty(path));
  const DevicePathView second = TRY(DevicePathView::From(instance));
  return DevicePathBuilder().Append(first).AppendInstance(second).Finish();
}

Result<DevicePath> TakeInstance(const Path** rest, size_t* size) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  *size = 0;
  const DevicePathView path = TRY(DevicePathView::From(rest == nullptr ? nullptr : *rest));
  const auto end = std::ranges::find_if(path, &DevicePathNode::EndsInstance);
  DevicePath instance = TRY(DevicePathBuilder().AppendBefore(path, *end).Finish());
  *size = instance.View().AsBytes().size();
  *rest = end == path.end() ? nullptr : path.After(*end).Raw();
  return instance;
}

bool IsMultiInstance(const Path* path) {
  return DevicePathView::From(path).value_or(DevicePathView()).IsMultiInstance();
}

Path* CreateNode(uint8_t type, uint8_t sub_type, uint16_t length) {
  auto* node = length < sizeof(Path) ? nullptr : static_cast<Path*>(PoolAllocZeroed(length));
  if (node != nullptr) *node = {type, sub_type, length};
  return node;
}

Result<String> TextOfNode(const Path* node, bool display_only, bool allow_shortcuts) {
  if (node == nullptr) return EFI_INVALID_PARAMETER;
  return NodeToText(TRY(Checked(*node)), {display_only, allow_shortcuts});
}

Result<String> TextOfPath(const Path* path, bool display_only, bool allow_shortcuts) {
  return PathToText(TRY(DevicePathView::From(path)), {display_only, allow_shortcuts});
}

template <auto kMake>
constexpr auto kHandingOver = [](auto... arguments) { return HandOver(kMake(arguments...)); };

constexpr EFI_DEVICE_PATH_UTILITIES_PROTOCOL kUtilities{
    .GetDevicePathSize = DevicePathByteSize,
    .DuplicateDevicePath = kHandingOver<Duplicate>,
    .AppendDevicePath = kHandingOver<AppendPath>,
    .AppendDeviceNode = kHandingOver<AppendNode>,
    .AppendDevicePathInstance = kHandingOver<AppendInstance>,
    .GetNextDevicePathInstance = kHandingOver<TakeInstance>,
    .IsDevicePathMultiInstance = Function<&IsMultiInstance>,
    .CreateDeviceNode = CreateNode,
};

constexpr EFI_DEVICE_PATH_TO_TEXT_PROTOCOL kToText{
    .ConvertDeviceNodeToText = kHandingOver<TextOfNode>,
    .ConvertDevicePathToText = kHandingOver<TextOfPath>,
};

constexpr EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL kFromText{
    .ConvertTextToDeviceNode = [](const CHAR16* text) { return HandOver(TextToNode(TerminatedText(text))); },
    .ConvertTextToDevicePath = [](const CHAR16* text) { return HandOver(TextToPath(TerminatedText(text))); },
};

}  // namespace

Result<void> Install(EFI_HANDLE image) { return InstallForGood(image, {&kUtilities, &kToText, &kFromText}).Status(); }

}  // namespace lumvo::firmware_core::devices::path_services
