// Paths as text: a mapping name with its colon, then items between backslashes. Nothing here touches a volume.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

// "fs0:" of "fs0:\a\b", and empty where there is no colon.
constexpr Text MappingOf(Text path) { return path.substr(0, path.find(u':') + 1); }

// "\a\b" of "fs0:\a\b".
constexpr Text WithoutMapping(Text path) { return path.substr(MappingOf(path).size()); }

// "fs0:\a\" of "fs0:\a\b" and of "fs0:\a\b\"; "fs0:" of "fs0:a". A root or a bare name is given back whole.
Text TrimLastPathItem(Text path);

// What follows the last '\', '/' or ':'.
constexpr Text BaseNameOf(Text path) { return path.substr(path.find_last_of(u"\\/:") + 1); }

constexpr bool IsDotEntry(Text name) { return name == u"." || name == u".."; }

// With backslashes for slashes, none doubled, and the items "." and ".." resolved. Above the root is the root.
Result<String> NormalizePath(Text path);

// The two with one backslash between them.
Result<String> JoinPath(Text directory, Text name);

// Where a path without a mapping leads from a directory: a leading separator starts at the root of its mapping.
Result<String> ResolvePath(Text directory, Text path);

Result<String> CopyWithoutQuotes(Text text);

}  // namespace lumvo::shell::inline lib
