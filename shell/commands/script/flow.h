// What the flow commands share: finding the lines that open and close a block, and the complaints about them.
#pragma once

#include <optional>

#include "shell/lib/script.h"

namespace lumvo::shell::commands::script {

// A search for the word that closes a block; each opening word on the way uses up one closing word.
struct TagSearch {
  Text closing;
  Text opening;
  bool backward = false;
};

inline constexpr TagSearch kEndOfLoop{.closing = u"endfor", .opening = u"for"};
inline constexpr TagSearch kStartOfLoop{.closing = u"for", .opening = u"endfor", .backward = true};
inline constexpr TagSearch kEndOfCondition{.closing = u"endif", .opening = u"if"};
inline constexpr TagSearch kStartOfCondition{.closing = u"if", .opening = u"endif", .backward = true};

// Each gives the index of a line, searching from the current one.
std::optional<size_t> FindScriptTag(const ScriptRecord& script, TagSearch search);
std::optional<size_t> FindElseOrEndif(const ScriptRecord& script);

// Below the current line first, then from the top. Loops that begin on the way hide their labels.
std::optional<size_t> FindLabel(const ScriptRecord& script, Text name);

// The running script; outside one, a complaint that spells the command this way.
Result<ScriptRecord*> RequireScript(Text command);

// Complains that a statement of the current line lacks its counterpart, and gives the status.
EFI_STATUS FailUnmatched(EFI_STATUS status, Text missing, Text statement);

}  // namespace lumvo::shell::commands::script
