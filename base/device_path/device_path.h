// Device paths that have been checked: every node is at least its header, lies inside the path, and an end node closes
// it. DevicePathView looks at one, DevicePath owns one, and DevicePathBuilder makes one.
#pragma once

#include <optional>

#include "base/containers/buffer.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::inline base {

inline constexpr EFI_DEVICE_PATH_PROTOCOL kEndOfPathNode{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE,
                                                         sizeof(EFI_DEVICE_PATH_PROTOCOL)};
inline constexpr EFI_DEVICE_PATH_PROTOCOL kEndOfInstanceNode{END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE,
                                                             sizeof(EFI_DEVICE_PATH_PROTOCOL)};

constexpr bool IsEntirePathEndNode(const EFI_DEVICE_PATH_PROTOCOL& node) {
  return node.Type == END_DEVICE_PATH_TYPE && node.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

class DevicePathNode {
 public:
  // The header of a node that is known to be as long as it says.
  explicit constexpr DevicePathNode(const EFI_DEVICE_PATH_PROTOCOL& header) : header_(&header) {}

  uint8_t Type() const { return header_->Type; }
  uint8_t SubType() const { return header_->SubType; }
  bool Is(uint8_t type, uint8_t sub_type) const { return Type() == type && SubType() == sub_type; }
  bool EndsInstance() const { return Is(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE); }

  // Whether the node is of a record's kind, and long enough for that record.
  template <class Record>
  bool Is() const {
    return Is(Record::kType, Record::kSubType) && header_->Length >= sizeof(Record);
  }

  // The node as such a record, or null.
  template <class Record>
  const Record* As() const {
    static_assert(alignof(Record) == 1);
    return Is<Record>() ? reinterpret_cast<const Record*>(header_) : nullptr;
  }

  // The bytes after the header or, if the node is such a record, after the record.
  template <class Record = EFI_DEVICE_PATH_PROTOCOL>
  Bytes Tail() const {
    return AsBytes().subspan(std::min<size_t>(sizeof(Record), header_->Length));
  }

  Bytes AsBytes() const { return BytesAt(header_, header_->Length); }
  const EFI_DEVICE_PATH_PROTOCOL* Raw() const { return header_; }

  bool operator==(const DevicePathNode& other) const { return BytesEqual(AsBytes(), other.AsBytes()); }

 private:
  const EFI_DEVICE_PATH_PROTOCOL* header_;
};

// A range of the nodes in front of the end node, instance ends among them. By default it is the empty path.
class DevicePathView {
 public:
  class Iterator {
   public:
    using value_type = DevicePathNode;
    using difference_type = ptrdiff_t;

    constexpr Iterator() = default;
    explicit constexpr Iterator(const EFI_DEVICE_PATH_PROTOCOL* header) : header_(header) {}

    DevicePathNode operator*() const { return DevicePathNode(*header_); }
    Iterator& operator++() {
      header_ = PointerAt<EFI_DEVICE_PATH_PROTOCOL>(AddressOf(header_) + header_->Length);
      return *this;
    }
    Iterator operator++(int) {
      const Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const EFI_DEVICE_PATH_PROTOCOL* header_ = nullptr;
  };

  constexpr DevicePathView() = default;

  // The path at the start of outside bytes; more may follow it. A malformed one is EFI_INVALID_PARAMETER.
  static Result<DevicePathView> Parse(Bytes bytes);

  // A path that came through a protocol, without a size. Null is EFI_INVALID_PARAMETER too.
  static Result<DevicePathView> From(const EFI_DEVICE_PATH_PROTOCOL* path);

  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(end_); }
  bool empty() const { return first_ == end_; }

  // Neither may be asked of the empty path.
  DevicePathNode First() const;
  DevicePathNode Last() const;

  // The path from one of its nodes on, and from the node after that.
  DevicePathView StartingAt(DevicePathNode node) const { return {node.Raw(), end_}; }
  DevicePathView After(DevicePathNode node) const { return StartingAt(*++Iterator(node.Raw())); }

  // The first node that is such a record.
  template <class Record>
  std::optional<DevicePathNode> Find() const {
    for (const DevicePathNode node : *this) {
      if (node.Is<Record>()) return node;
    }
    return std::nullopt;
  }

  bool StartsWith(DevicePathView prefix) const;
  bool IsMultiInstance() const;

  // Without the end node, with it, and as a protocol takes it.
  Bytes NodeBytes() const { return BytesAt(first_, AddressOf(end_) - AddressOf(first_)); }
  Bytes AsBytes() const { return BytesAt(first_, NodeBytes().size() + sizeof(*end_)); }
  const EFI_DEVICE_PATH_PROTOCOL* Raw() const { return first_; }

 private:
  friend class DevicePath;
  constexpr DevicePathView(const EFI_DEVICE_PATH_PROTOCOL* first, const EFI_DEVICE_PATH_PROTOCOL* end)
      : first_(first), end_(end) {}

  const EFI_DEVICE_PATH_PROTOCOL* first_ = &kEndOfPathNode;
  const EFI_DEVICE_PATH_PROTOCOL* end_ = &kEndOfPathNode;
};

bool operator==(DevicePathView first, DevicePathView second);

// Converts to a view. Moving it does not move the nodes, so an installed path stays good.
class DevicePath {
 public:
  constexpr DevicePath() = default;

  // Takes over a pool path that a protocol allocated for its caller; null means that there was no memory for it.
  static Result<DevicePath> Adopt(EFI_DEVICE_PATH_PROTOCOL* path);

  // Hands a pool path to a caller beyond the image's edge. Only an empty one may need memory for that.
  Result<EFI_DEVICE_PATH_PROTOCOL*> Release();

  DevicePathView View() const [[clang::lifetimebound]];
  operator DevicePathView() const [[clang::lifetimebound]] { return View(); }
  const EFI_DEVICE_PATH_PROTOCOL* Raw() const [[clang::lifetimebound]] { return View().Raw(); }

 private:
  friend class DevicePathBuilder;
  explicit DevicePath(Buffer bytes) : bytes_(std::move(bytes)) {}

  Buffer bytes_;  // Nothing, or nodes and an end node.
};

// Remembers a failure and reports it once, at the end. A node too long for its length field is EFI_BAD_BUFFER_SIZE.
class DevicePathBuilder {
 public:
  DevicePathBuilder& Append(DevicePathView path);
  DevicePathBuilder& Append(DevicePathNode node);

  // The nodes of a path in front of one of them.
  DevicePathBuilder& AppendBefore(DevicePathView path, DevicePathNode stop);

  // A new node, whose header is filled in here: AppendNode(PCI_DEVICE_PATH{.Function = 1, .Device = 2}).
  template <class Record>
  DevicePathBuilder& AppendNode(const Record& record, Bytes tail = {}) {
    return AppendNode(Record::kType, Record::kSubType, {BytesOf(record).subspan(sizeof(record.Header)), tail});
  }
  DevicePathBuilder& AppendNode(uint8_t type, uint8_t sub_type, std::initializer_list<Bytes> data);

  // A path as a further instance: behind an instance end, unless it is the first.
  DevicePathBuilder& AppendInstance(DevicePathView instance);

  Result<DevicePath> Finish();

 private:
  BufferBuilder bytes_;
};

// With the end node; 0 for a null or malformed path.
size_t DevicePathByteSize(const EFI_DEVICE_PATH_PROTOCOL* path);

Result<DevicePath> CloneDevicePath(DevicePathView path);
Result<DevicePath> JoinDevicePaths(DevicePathView first, DevicePathView second);

// Each instance as a path of its own; none for the empty path.
Result<Vector<DevicePath>> SplitInstances(DevicePathView path);

// The key by which consistent mapping names are ordered: the nodes that identify hardware, each behind as many instance
// ends as other nodes came before it.
Result<DevicePath> BuildHardwareDevicePath(DevicePathView path);

}  // namespace lumvo::inline base
