// Registers the presenter's texts and fetches them all at start, and gives a placeholder for a form string that is
// missing.
#include "setup/presenter/texts.h"

#include "base/image/image.h"

namespace lumvo::setup::presenter {
namespace {

constexpr EFI_GUID kFrameStringsGuid = "99FDC8FD-849B-4EBA-AD13-FB9699C90A4D"_guid;
constexpr EFI_GUID kEngineStringsGuid = "E38C1029-E38F-45B9-8F0D-E2E60BC9B262"_guid;

// By id, from 1.
constinit Vector<String> frame_strings;
constinit Vector<String> engine_strings;

Result<Vector<String>> RegisterAndFetch(TextTable& table, const EFI_GUID& guid, EFI_STRING_ID last) {
  TRY(table.Register(guid, ImageHandle()));
  Vector<String> strings;
  for (EFI_STRING_ID id = 1; id <= last; ++id) TRY(strings.Append(GetStringOrPlaceholder(table.Handle(), id)));
  return strings;
}

}  // namespace

Result<void> LoadTexts() {
  frame_strings = TRY(RegisterAndFetch(frame_texts, kFrameStringsGuid, kSaveAndExitKeys));
  engine_strings = TRY(RegisterAndFetch(engine_texts, kEngineStringsGuid, kInfoTitle));
  return {};
}

void UnloadTexts() {
  frame_texts.Unregister();
  engine_texts.Unregister();
  frame_strings = {};
  engine_strings = {};
}

TerminatedText OwnText(TextId text) {
  return (text.table == &frame_texts ? frame_strings : engine_strings)[text.id - 1];
}

String GetStringOrPlaceholder(EFI_HII_HANDLE list, EFI_STRING_ID id) {
  auto text = FetchHiiString(list, id);
  return (text ? std::move(text) : String::From(u"!")).value_or(String());
}

}  // namespace lumvo::setup::presenter
