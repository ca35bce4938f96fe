// The key=value texts of login PDUs: parsed within their segment, and built into a request's segment.
#pragma once

#include <optional>
#include <string_view>

#include "base/containers/buffer.h"
#include "base/containers/vector.h"

namespace lumvo::network::iscsi {

// One pair of a received text; both view the text it was parsed from.
struct KeyValueEntry {
  std::string_view key;
  std::string_view value;
};

// The pairs of one received text, in order. Each key and value views the text the list was parsed from.
class KeyValueList {
 public:
  // Each pair ends with a NUL inside the text and has a '=' before it; a text that ends in mid-pair, or a pair
  // without '=', is EFI_PROTOCOL_ERROR. An empty text gives an empty list.
  static Result<KeyValueList> ParseKeyValueText(Bytes text);

  // Removes the first pair whose key is exactly this one and gives its value.
  std::optional<std::string_view> TakeKeyValue(std::string_view key);

  bool empty() const { return pairs_.empty(); }
  size_t size() const { return pairs_.size(); }

 private:
  Vector<KeyValueEntry> pairs_;
};

// Appends "key=value" and its NUL, remembering a failed allocation for Finish.
void AppendKeyValueToPdu(BufferBuilder& text, std::string_view key, std::string_view value);

// A number of a login key: hexadecimal after "0x" or "0X", else decimal. All ones for text that is no such number
// or that overflows, so that every range check refuses it.
uint64_t ParseChapNumberText(std::string_view text);

}  // namespace lumvo::network::iscsi
