// Replaces the op-codes between two labels of a registered form, and gives the strings of each build the ids that the
// build before last used, so that the list does not grow.
#include "base/hii/label_section.h"

#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"

namespace lumvo::inline base {
namespace {

bool IsLabel(Opcode opcode, uint16_t number) {
  const auto label = opcode.As<FormLabelOpcode>();
  return opcode.HasGuid(kFormLabelGuid) && opcode.bytes().size() == sizeof(label) &&
         label.Extension == FormExtension::kLabel && label.Number == number;
}

// The op-codes in front of what is to be replaced, and those behind it.
struct Surroundings {
  Bytes before;
  Bytes after;
};

Result<Surroundings> FindSection(Package package, const FormLabels& labels) {
  const Bytes body = package.body();
  bool in_form_set = false;
  bool in_form = false;
  std::optional<size_t> start;
  size_t position = 0;
  for (const Opcode opcode : TRY(Opcodes::Parse(body))) {
    if (start && IsLabel(opcode, *labels.end)) return Surroundings{body.first(*start), body.subspan(position)};
    position += opcode.bytes().size();
    if (opcode.code() == EFI_IFR_FORM_SET_OP) {
      const EFI_GUID guid = opcode.As<EFI_IFR_FORM_SET>().Guid;
      in_form_set = guid == labels.form_set;
    } else if (opcode.IsAnyOf({EFI_IFR_FORM_OP, EFI_IFR_FORM_MAP_OP})) {
      in_form = opcode.As<EFI_IFR_FORM>().FormId == labels.form;
    } else if (!start && in_form_set && in_form && IsLabel(opcode, labels.start)) {
      if (!labels.end) return Surroundings{body.first(position), body.subspan(position)};
      start = position;
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

Result<void> UpdateFormBetweenLabels(EFI_HII_HANDLE list, const FormLabels& labels, Bytes opcodes) {
  const Buffer exported = TRY(ExportFormsPackages(list));
  const PackageList packages = TRY(PackageList::First(exported));
  PackageListBuilder updated(packages.guid());
  bool found = false;
  for (const Package package : packages) {
    if (const auto section = FindSection(package, labels)) {
      updated.Add(TRY(BuildPackage(package.type(), {section->before, opcodes, section->after})));
      found = true;
    } else {
      updated.Add(package.bytes());
    }
  }
  if (!found) return EFI_NOT_FOUND;
  return UpdatePackageList(list, TRY(updated.Finish()));
}

Result<void> LabelSection::Rebuild(EFI_HII_HANDLE list, Contents contents) {
  if (std::exchange(list_, list) != list) ForgetStrings();
  next_ids_used_ = 0;
  contents();
  TRY(UpdateFormBetweenLabels(list, labels_, TRY(Finish())));
  if (labels_.end) {
    std::swap(shown_ids_, next_ids_);
  } else {
    ForgetStrings();  // What was inserted stays for good.
  }
  return {};
}

EFI_STRING_ID LabelSection::AddString(Text text) { return AddString(String::From(text)); }

EFI_STRING_ID LabelSection::AddString(const Result<String>& text) { return AddString(text, {}); }

EFI_STRING_ID LabelSection::AddString(const Result<String>& text, AsciiText languages) {
  return Require(text ? StoreString(*text, languages) : text.error());
}

Result<EFI_STRING_ID> LabelSection::StoreString(TerminatedText text, AsciiText languages) {
  if (next_ids_used_ == next_ids_.size()) TRY(next_ids_.Append(0));
  EFI_STRING_ID& id = next_ids_[next_ids_used_++];
  id = TRY(StoreHiiString(list_, id, text, languages));
  return id;
}

void LabelSection::ForgetStrings() {
  shown_ids_.Clear();
  next_ids_.Clear();
  next_ids_used_ = 0;
}

}  // namespace lumvo::inline base
