// Registers the presenter's texts at start and fetches them all when the first is shown, and gives a placeholder for a
// form string that is missing.
#include "setup/presenter/texts.h"

#include "base/image/image.h"

namespace lumvo::setup::presenter {
namespace {

constexpr EFI_GUID kFrameStringsGuid = "99FDC8FD-849B-4EBA-AD13-FB9699C90A4D"_guid;
constexpr EFI_GUID kEngineStringsGuid = "E38C1029-E38F-45B9-8F0D-E2E60BC9B262"_guid;

// By id, from 1.
constinit Vector<String> frame_strings;
constinit Vector<String> engine_strings;

Result<Vector<String>> FetchAll(const TextTable& table, EFI_STRING_ID last) {
  Vector<String> strings;
  for (EFI_STRING_ID id = 1; id <= last; ++id) TRY(strings.Append(GetStringOrPlaceholder(table.Handle(), id)));
  return strings;
}

}  // namespace

Result<void> LoadTexts() {
  TRY(frame_texts.Register(kFrameStringsGuid, ImageHandle()));
  return engine_texts.Register(kEngineStringsGuid, ImageHandle());
}

void UnloadTexts() {
  frame_texts.Unregister();
  engine_texts.Unregister();
  frame_strings = {};
  engine_strings = {};
}

// A boot that shows no form fetches none; a table that cannot be fetched shows placeholders, and is tried again.
TerminatedText OwnText(TextId text) {
  const bool frame = text.table == &frame_texts;
  Vector<String>& strings = frame ? frame_strings : engine_strings;
  if (strings.empty())
    strings = FetchAll(*text.table, frame ? kSaveAndExitKeys : kInfoTitle).value_or(Vector<String>());
  if (text.id == 0 || text.id > strings.size()) return u"!";
  return strings[text.id - 1];
}

String GetStringOrPlaceholder(EFI_HII_HANDLE list, EFI_STRING_ID id) {
  auto text = FetchHiiString(list, id);
  return (text ? std::move(text) : String::From(u"!")).value_or(String());
}

}  // namespace lumvo::setup::presenter
