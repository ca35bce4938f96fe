// The hot keys that drivers have registered, in one list that the browser shows with every form.
#include "firmware_core/browser/hot_keys.h"

namespace lumvo::firmware_core::browser {
namespace {

constinit Vector<HotKey> hot_keys;

}  // namespace

std::span<const HotKey> HotKeys() { return hot_keys; }

EFI_STATUS RegisterHotKey(const EFI_INPUT_KEY* key, BrowserAction action, EFI_DEFAULT_ID default_id,
                          const CHAR16* help) {
  if (key == nullptr || key->UnicodeChar != CHAR_NULL) return EFI_INVALID_PARAMETER;
  const auto is_same = [&](const HotKey& hot_key) { return hot_key.key == *key; };
  if (action == 0) return hot_keys.EraseIf(is_same) == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
  if (help == nullptr) return EFI_INVALID_PARAMETER;

  HotKey added{*key, action, default_id, TRY(String::From(help))};
  HotKey* old = hot_keys.FindIf(is_same);
  if (old == nullptr) return hot_keys.Append(std::move(added)).Status();
  *old = std::move(added);
  return EFI_SUCCESS;
}

}  // namespace lumvo::firmware_core::browser
