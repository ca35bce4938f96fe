// Bytes as lines of an offset, sixteen hexadecimal pairs, and the same bytes as characters.
#pragma once

#include "base/print/text_builder.h"

namespace lumvo::shell::inline lib {

// The offset is that of the first line. A byte below a blank or above the highest shown appears as '.'.
void AppendHexDump(TextBuilder& text, size_t indent, size_t offset, Bytes bytes, char highest_shown = '~');

// Stops early after a break request.
void PrintHexDump(size_t indent, size_t offset, Bytes bytes);

}  // namespace lumvo::shell::inline lib
