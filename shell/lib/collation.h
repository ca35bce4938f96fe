// Comparing names without regard to case, by the rules of the platform's language.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::inline lib {

// Chooses the collation protocol, once. Until there is one, only the letters a to z are folded and nothing is wild.
Result<void> SelectCollationProtocol();

// Negative, 0 or positive.
ptrdiff_t CompareTextNoCase(Text first, Text second);
bool EqualsNoCase(Text first, Text second);
bool StartsWithNoCase(Text text, Text start);
bool EndsWithNoCase(Text text, Text end);

// The wildcards are *, ? and [ ].
bool MatchesPattern(TerminatedText name, TerminatedText pattern);
constexpr bool HasWildcard(Text text) { return text.find_first_of(u"*?[]") != Text::npos; }

}  // namespace lumvo::shell::inline lib
