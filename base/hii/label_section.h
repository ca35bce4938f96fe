// The part of a registered form that its driver writes at run time.
#pragma once

#include <optional>

#include "base/hii/opcode_stream.h"
#include "base/text/string.h"

namespace lumvo::inline base {

struct FormLabels {
  EFI_GUID form_set;
  EFI_FORM_ID form;
  uint16_t start;
  // Without one, op-codes are inserted behind the start label and none are removed.
  std::optional<uint16_t> end = std::nullopt;
};

// Replaces what stands between the labels. EFI_NOT_FOUND, and no change, if no forms package has them.
Result<void> UpdateFormBetweenLabels(EFI_HII_HANDLE list, const FormLabels& labels, Bytes opcodes);

// Keep it as long as the form, and rebuild it as often as needed:
//   section.Rebuild(list, [&] { section.AppendText(section.AddString(name), kHelp); });
class LabelSection : public IfrOpcodeStream {
 public:
  explicit constexpr LabelSection(const FormLabels& labels) : labels_(labels) {}

  // After a failure the form is as it was.
  Result<void> Rebuild(EFI_HII_HANDLE list, Contents contents);

  // For use in Rebuild's function: a string that lasts as long as the contents that are being built.
  EFI_STRING_ID AddString(Text text);
  EFI_STRING_ID AddString(const Result<String>& text);
  // In those of the list's languages that are named, with semicolons between them: a keyword's too.
  EFI_STRING_ID AddString(const Result<String>& text, AsciiText languages);

  // After the list's string packages were replaced, and their ids may be given out anew.
  void ForgetStrings();

 private:
  Result<EFI_STRING_ID> StoreString(TerminatedText text, AsciiText languages);

  FormLabels labels_;
  EFI_HII_HANDLE list_ = nullptr;

  // A list has few ids and never frees one, so they are used again; but not those that the form is showing.
  Vector<EFI_STRING_ID> shown_ids_;
  Vector<EFI_STRING_ID> next_ids_;
  size_t next_ids_used_ = 0;
};

}  // namespace lumvo::inline base
