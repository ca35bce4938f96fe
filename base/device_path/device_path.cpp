// Checking, comparing and building device paths.
#include "base/device_path/device_path.h"

#include "base/memory/byte_reader.h"

namespace lumvo::inline base {
namespace {

using Header = EFI_DEVICE_PATH_PROTOCOL;

// Ends the walk of a path that came without a size and has lost its end node.
constexpr size_t kLongestPath = 1 << 20;

constexpr uint32_t kLegacyDevices[] = {PNP_ID_KEYBOARD, PNP_ID_PARALLEL_PORT, PNP_ID_SERIAL_PORT, PNP_ID_FLOPPY};

const Header* HeaderAt(Bytes bytes) { return reinterpret_cast<const Header*>(bytes.data()); }

bool IdentifiesHardware(DevicePathNode node) {
  if (node.Type() != ACPI_DEVICE_PATH) return node.Type() == HARDWARE_DEVICE_PATH;
  const auto product_of = [](uint32_t hardware_id) { return hardware_id >> 16; };
  return !std::ranges::contains(kLegacyDevices, product_of(ReadAt<uint32_t>(node.Tail(), 0).value_or(0)), product_of);
}

}  // namespace

Result<DevicePathView> DevicePathView::Parse(Bytes bytes) {
  for (ByteReader reader(bytes);;) {
    const auto header = TRY(reader.Peek<Header>());
    if (header.Length < sizeof(header)) return EFI_INVALID_PARAMETER;
    const Bytes node = TRY(reader.Take(header.Length));
    if (!IsEntirePathEndNode(header)) continue;
    if (header.Length != sizeof(header)) return EFI_INVALID_PARAMETER;
    return DevicePathView(HeaderAt(bytes), HeaderAt(node));
  }
}

Result<DevicePathView> DevicePathView::From(const Header* path) {
  if (path == nullptr) return EFI_INVALID_PARAMETER;
  return Parse(BytesAt(path, kLongestPath));
}

DevicePathNode DevicePathView::First() const {
  if (empty()) __builtin_trap();
  return *begin();
}

DevicePathNode DevicePathView::Last() const {
  DevicePathNode last = First();
  for (const DevicePathNode node : *this) last = node;
  return last;
}

bool DevicePathView::StartsWith(DevicePathView prefix) const {
  const auto start = Slice(NodeBytes(), 0, prefix.NodeBytes().size());
  return start && BytesEqual(*start, prefix.NodeBytes());
}

bool DevicePathView::IsMultiInstance() const { return std::ranges::any_of(*this, &DevicePathNode::EndsInstance); }

bool operator==(DevicePathView first, DevicePathView second) {
  return BytesEqual(first.NodeBytes(), second.NodeBytes());
}

Result<DevicePath> DevicePath::Adopt(Header* path) {
  if (path == nullptr) return EFI_OUT_OF_RESOURCES;
  Buffer bytes = Buffer::Adopt(reinterpret_cast<uint8_t*>(path), DevicePathByteSize(path));
  if (bytes.empty()) return EFI_INVALID_PARAMETER;
  return DevicePath(std::move(bytes));
}

Result<Header*> DevicePath::Release() {
  if (bytes_.empty()) TRY(bytes_.AppendAll(BytesOf(kEndOfPathNode)));
  return reinterpret_cast<Header*>(bytes_.Release());
}

DevicePathView DevicePath::View() const {
  if (bytes_.empty()) return {};
  return {HeaderAt(bytes_), HeaderAt(bytes_.View().last(sizeof(Header)))};
}

DevicePathBuilder& DevicePathBuilder::Append(DevicePathView path) {
  bytes_.WriteBytes(path.NodeBytes());
  return *this;
}

DevicePathBuilder& DevicePathBuilder::Append(DevicePathNode node) {
  if (!IsEntirePathEndNode(*node.Raw())) bytes_.WriteBytes(node.AsBytes());
  return *this;
}

DevicePathBuilder& DevicePathBuilder::AppendBefore(DevicePathView path, DevicePathNode stop) {
  bytes_.WriteBytes(path.NodeBytes().first(AddressOf(stop.Raw()) - AddressOf(path.Raw())));
  return *this;
}

DevicePathBuilder& DevicePathBuilder::AppendNode(uint8_t type, uint8_t sub_type, std::initializer_list<Bytes> data) {
  size_t length = sizeof(Header);
  for (const Bytes piece : data) length += piece.size();
  const Header header{type, sub_type, static_cast<uint16_t>(length)};
  if (length > UINT16_MAX) bytes_.Fail(EFI_BAD_BUFFER_SIZE);
  if (IsEntirePathEndNode(header)) bytes_.Fail(EFI_INVALID_PARAMETER);
  bytes_.Write(header);
  for (const Bytes piece : data) bytes_.WriteBytes(piece);
  return *this;
}

DevicePathBuilder& DevicePathBuilder::AppendInstance(DevicePathView instance) {
  if (bytes_.Position() != 0) bytes_.Write(kEndOfInstanceNode);
  return Append(instance);
}

Result<DevicePath> DevicePathBuilder::Finish() { return DevicePath(TRY(bytes_.Write(kEndOfPathNode).Finish())); }

size_t DevicePathByteSize(const Header* path) {
  const auto view = DevicePathView::From(path);
  return view ? view->AsBytes().size() : 0;
}

Result<DevicePath> CloneDevicePath(DevicePathView path) { return DevicePathBuilder().Append(path).Finish(); }

Result<DevicePath> JoinDevicePaths(DevicePathView first, DevicePathView second) {
  return DevicePathBuilder().Append(first).Append(second).Finish();
}

Result<Vector<DevicePath>> SplitInstances(DevicePathView path) {
  Vector<DevicePath> instances;
  while (!path.empty()) {
    const auto end = std::ranges::find_if(path, &DevicePathNode::EndsInstance);
    DevicePath instance = TRY(DevicePathBuilder().AppendBefore(path, *end).Finish());
    TRY(instances.Append(std::move(instance)));
    path = end == path.end() ? DevicePathView() : path.After(*end);
  }
  return instances;
}

Result<DevicePath> BuildHardwareDevicePath(DevicePathView path) {
  DevicePathBuilder hardware;
  size_t skipped = 0;
  for (const DevicePathNode node : path) {
    if (!IdentifiesHardware(node)) {
      ++skipped;
      continue;
    }
    for (size_t count = 0; count < skipped; ++count) hardware.Append(DevicePathNode(kEndOfInstanceNode));
    hardware.Append(node);
  }
  return hardware.Finish();
}

}  // namespace lumvo::inline base
