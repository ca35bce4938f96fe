// Printing and parsing by the table of node kinds.
#include "firmware_core/devices/path_services/text.h"

#include "firmware_core/devices/path_services/node_kinds.h"

namespace lumvo::firmware_core::devices::path_services {
namespace {

// Turns device paths into text and back, both by way of the table that NodeKinds gives. Printing
// takes the first kind that fits a node and lets each field's codec write one argument; parsing
// finds the kind by the name before '(' and lets the same codecs fill a node's bytes. File path
// nodes stand outside this: they print as bare text, and text that names no kind becomes one.
// Codecs, TRY and the builders' Finish carry failures out to the four public functions.
bool Describes(const NodeKind& kind, DevicePathNode node, TextStyle style) {
  const auto fits = [](int16_t wanted, uint8_t actual) { return wanted == NodeShape::kAny || wanted == actual; };
  const Bytes bytes = node.AsBytes();
  return fits(kind.shape.type, node.Type()) && fits(kind.shape.sub_type, node.SubType()) &&
         bytes.size() >= kind.shape.fixed_size && (style.allow_shortcuts || !kind.mark.shortcut) &&
         BytesEqual(bytes.subspan(kind.mark.offset, kind.mark.size), kind.mark.Value());
}

void AppendNode(TextBuilder& text, DevicePathNode node, TextStyle style) {
  if (node.Is<FILEPATH_DEVICE_PATH>()) {
    text.AppendResult(String::FromBytes(node.Tail()));
    return;
  }
  // The result is dereferenced without a comparison with the end, so the table must hold a kind
  // that fits any node in either style. The first match wins, so narrow kinds must come before
  // general ones.
  const auto& kind = *std::ranges::find_if(NodeKinds(), [&](const auto& each) { return Describes(each, node, style); });
  text.AppendFormat(u"%a(", kind.name);
  bool first = true;
  for (const Field& field : kind.Fields()) {
    // A field of raw bytes that starts exactly at the node's end has nothing to show, so it gets
    // no argument and no comma.
    const bool no_data = field.codec == &kHexBytes && field.offset == node.AsBytes().size();
    if (no_data || (style.display_only && !field.in_display)) continue;
    if (!std::exchange(first, false)) text.Append(u',');
    field.codec->print(field, node.AsBytes(), text);
  }
  text.Append(u')');
}

const NodeKind* KindNamedBy(Text text) {
  if (!text.contains(u'(')) return nullptr;
  const Text name = TakeField(text, u'(');
  const auto kind = std::ranges::find_if(
      NodeKinds(), [&](const auto& each) { return std::ranges::equal(AsciiText(each.name), name); });
  return kind == NodeKinds().end() ? nullptr : &*kind;
}

Result<Buffer> ParseArguments(const NodeKind& kind, Text arguments) {
  Buffer node = TRY(Buffer::OfSize(kind.shape.fixed_size));
  // The length stays 0 because AppendParsedNode takes only the type and subtype from this header
  // and hands the bytes after it to the path builder.
  Store(node, 0,
        EFI_DEVICE_PATH_PROTOCOL{static_cast<uint8_t>(kind.shape.type), static_cast<uint8_t>(kind.shape.sub_type), 0});
  MemoryMove(node.View().subspan(kind.mark.offset), kind.mark.Value());
  for (const Field& field : kind.Fields()) {
    const bool tail = field.size == 0;
    // A last field without a fixed size takes all the remaining text, commas included; the others
    // stop at the next comma.
    const Text argument =
        tail && &field == &kind.Fields().back() ? std::exchange(arguments, {}) : TakeField(arguments, u',');
    // An empty argument for a fixed-size field leaves the node's bytes as they are, while a field
    // of size 0 goes to its codec even when empty.
    if (tail || !argument.empty()) TRY(field.codec->parse(field, Trim(argument), node));
  }
  if (!arguments.empty()) return EFI_INVALID_PARAMETER;
  return node;
}

Result<void> AppendParsedNode(DevicePathBuilder& path, Text text) {
  const NodeKind* kind = KindNamedBy(text);
  if (kind == nullptr) {
    path.AppendNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {BytesOf(text), BytesOf(u'\0')});
    return {};
  }
  if (!text.ends_with(u')')) return EFI_INVALID_PARAMETER;
  text.remove_suffix(1);
  const Buffer node = TRY(ParseArguments(*kind, text.substr(text.find(u'(') + 1)));
  const auto header = Load<EFI_DEVICE_PATH_PROTOCOL>(node);
  path.AppendNode(header.Type, header.SubType, {node.View().subspan(sizeof(header))});
  return {};
}

// Up to the first separator outside parentheses.
size_t LengthOfFirstNode(Text text) {
  size_t depth = 0;
  for (size_t index = 0; index < text.size(); ++index) {
    // For "Pci(1,0)/x" this returns 8, since the comma inside the parentheses is at depth 1.
    if (depth == 0 && (text[index] == u'/' || text[index] == u',')) return index;
    if (text[index] == u'(') ++depth;
    if (text[index] == u')' && depth != 0) --depth;
  }
  return text.size();
}

}  // namespace

Result<String> NodeToText(DevicePathNode node, TextStyle style) {
  TextBuilder text;
  AppendNode(text, node, style);
  return text.Finish();
}

Result<String> PathToText(DevicePathView path, TextStyle style) {
  TextBuilder text;
  bool after_node = false;
  for (const DevicePathNode node : path) {
    if (node.EndsInstance()) {
      text.Append(u',');
    } else {
      // The slash goes only between two nodes of one instance, so none follows a comma.
      AppendNode(text.Append(after_node ? u"/" : u""), node, style);
    }
    after_node = !node.EndsInstance();
  }
  return text.Finish();
}

Result<DevicePath> TextToNode(Text text) {
  if (text.empty()) return EFI_INVALID_PARAMETER;
  DevicePathBuilder path;
  // The text is not split here, so "a/b" becomes one file name, where TextToPath would make two
  // nodes.
  TRY(AppendParsedNode(path, text));
  return path.Finish();
}

Result<DevicePath> TextToPath(Text text) {
  if (text.empty()) return EFI_INVALID_PARAMETER;
  DevicePathBuilder path;
  while (!text.empty()) {
    const size_t length = LengthOfFirstNode(text);
    // Nothing lies before a leading or doubled separator, so "/a" gives one node.
    if (length != 0) TRY(AppendParsedNode(path, text.substr(0, length)));
    if (CharAt(text, length) == u',') path.Append(DevicePathNode(kEndOfInstanceNode));
    text.remove_prefix(std::min(length + 1, text.size()));
  }
  return path.Finish();
}

}  // namespace lumvo::firmware_core::devices::path_services
