// Configuration strings: sections of a header, "GUID=...&NAME=...&PATH=...", and elements that each begin with '&'.
// For a buffer store the elements are "&OFFSET=...&WIDTH=..." in a request and have "&VALUE=..." added in a response.
// Text of the wrong form is EFI_INVALID_PARAMETER.
#pragma once

#include <optional>

#include "base/text/string.h"
#include "uefi/hii/forms.h"

namespace lumvo::inline base {

// Takes the next section off the rest, which keeps the '&' between the two.
Text TakeConfigSection(Text& rest);

// The header of a section, decoded.
struct ConfigHdr {
  static Result<ConfigHdr> Parse(Text section);

  EFI_GUID guid;
  String name;
  Buffer path;                                // Not checked to be a device path.
  std::optional<EFI_DEFAULT_ID> alternative;  // The section holds these defaults, not the current values.
  Text text;                                  // Without the alternative.
  Text elements;
};

Result<String> BuildConfigHeader(const EFI_GUID& guid, Text name, Bytes path = {});

// Appends "&ALTCFG=" and the id to a header.
Result<void> AppendAlternative(String& header, EFI_DEFAULT_ID id);

// Whether both have the same characters from the start marker to the end marker.
bool CompareConfigField(Text first, Text second, Text start_marker, Text end_marker);

// Whether the string's first header has the GUID and the name of a built one, in the same lower-case digits.
bool ConfigHeaderMatches(Text configuration, Text header);

// A number of any length, least significant byte first: cut or zero-extended to the size of the bytes.
Result<void> ParseConfigHexNumber(Text digits, MutableBytes bytes);

// The digits of an element "&name=digits".
Result<Text> FindConfigField(Text elements, Text name);
Result<uint64_t> ReadConfigFieldNumber(Text elements, Text name);

struct BlockElement {
  // Takes one off the elements, or leaves them as they are.
  static Result<BlockElement> Take(Text& elements);

  size_t End() const { return offset + width; }

  size_t offset;
  size_t width;
  std::optional<Text> value;
  Text range_text;  // As it was written, without the value.
};

// Append an element that asks for a range, and one that holds its bytes.
Result<void> AppendBlockRequest(String& request, size_t offset, size_t width);
Result<void> AppendBlockValue(String& response, size_t offset, Bytes value);

// These two consume the elements, so that after a failure they begin with the one that failed.

// Appends the answer to a request. EFI_DEVICE_ERROR for a range beyond the block.
Result<void> AnswerFromBlock(Text& elements, Bytes block, String& response);

// Gives the end of the highest range, and writes the block only if it is that long and all elements are sound.
Result<size_t> WriteToBlock(Text& elements, MutableBytes block);

// WriteToBlock, with EFI_BUFFER_TOO_SMALL for a block that is too short.
Result<void> ApplyToBlock(Text& elements, MutableBytes block);

}  // namespace lumvo::inline base
