// Reads the answers to questions.
#include "shell/lib/prompt.h"

#include "base/containers/scope_exit.h"
#include "base/services/event.h"
#include "shell/lib/break.h"
#include "shell/lib/print.h"

namespace lumvo::shell::inline lib {
namespace {

using enum PromptKind;
using enum UserResponse;

constexpr CHAR16 kLastAscii = 127;

std::optional<UserResponse> ResponseTo(PromptKind kind, CHAR16 key) {
  key = WideCharUpper(key);
  if (kind == kQuitContinue) return key == u'Q' ? kQuit : kContinue;
  if (kind == kEnterContinue) return key == CHAR_CARRIAGE_RETURN ? std::optional(kContinue) : std::nullopt;
  if (key == u'Y') return kYes;
  if (key == u'N') return kNo;
  if (key == u'C' && kind != kYesNo) return kCancel;
  if (key == u'A' && kind == kYesNoAllCancel) return kAll;
  return std::nullopt;
}

void Echo(CHAR16 key) { Ignore(WriteToStdOut(BoundedText(&key, 1))); }
void EndLine() { Ignore(WriteToStdOut(u"\r\n")); }

}  // namespace

Result<UserResponse> AskUserResponse(PromptKind kind, Text prompt) {
  const ScopeExit end_line([] { EndLine(); });
  Print(u"%s", prompt);
  for (;;) {
    if (kind != kQuitContinue) TRY(CheckBreak());
    const CHAR16 key = TRY(WaitForKey()).UnicodeChar;
    if (kind != kYesNoAllCancel || (key >= u' ' && key <= kLastAscii)) Echo(key);
    if (const auto response = ResponseTo(kind, key)) return *response;
  }
}

Result<UserResponse> AskUserResponseHii(PromptKind kind, TextId prompt) {
  return AskUserResponse(kind, TRY(prompt.Fetch()));
}

Result<String> AskUserText(Text prompt) {
  const ScopeExit end_line([] { EndLine(); });
  Print(u"%s", prompt);
  for (String text;;) {
    TRY(CheckBreak());
    const CHAR16 key = TRY(WaitForKey()).UnicodeChar;
    Echo(key);
    if (key == CHAR_CARRIAGE_RETURN) return text;
    if (key != CHAR_NULL) TRY(text.Append(key));
  }
}

Result<EFI_INPUT_KEY> WaitForKey() {
  TRY(WaitForAny({ConIn().WaitForKey}));
  EFI_INPUT_KEY key{};
  TRY(ConIn().ReadKeyStroke(&ConIn(), &key));
  return key;
}

}  // namespace lumvo::shell::inline lib
