// Asking the user. A break request ends a question with EFI_ABORTED, and so does any failure to read a key with its
// status; either way the line is ended.
#pragma once

#include "base/hii/text_table.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::shell::inline lib {

enum class PromptKind : uint8_t {
  kYesNo,
  kYesNoCancel,
  kYesNoAllCancel,
  kQuitContinue,  // Any one key, even after a break request; only 'q' quits.
  kEnterContinue,
};

enum class UserResponse : uint8_t { kYes, kNo, kCancel, kQuit, kContinue, kAll };

// Prints the prompt, colours and all, and reads keys until one fits.
Result<UserResponse> AskUserResponse(PromptKind kind, Text prompt = {});
Result<UserResponse> AskUserResponseHii(PromptKind kind, TextId prompt);

// What is typed up to Enter; no key edits it.
Result<String> AskUserText(Text prompt = {});

// Waits for a key of the console input.
Result<EFI_INPUT_KEY> WaitForKey();

}  // namespace lumvo::shell::inline lib
