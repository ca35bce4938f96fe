// The pages that the key forms generate: the chosen file's line on each enrolment page, the entries of KEK, db and
// dbt with a checkbox that deletes each, and the lists and data of a database with what deletes them.
#include "base/crypto/service/crypto_service.h"
#include "base/device_path/files.h"
#include "base/device_path/handles.h"
#include "base/print/format.h"
#include "base/services/variable.h"
#include "drivers/secure_boot/key_forms.h"
#include "drivers/secure_boot/key_variables.h"

namespace lumvo::drivers::secure_boot {
namespace {

constexpr size_t kHashBytesPerLine = 8;

constexpr TextId kTypeGuidNames[] = {kRsa2048Sha256Guid, kPkcs7Guid,      kSha1Guid,      kSha256Guid,
                                     kX509Sha256Guid,    kX509Sha384Guid, kX509Sha512Guid};
constexpr TextId kTypeNames[] = {kRsa2048Sha256, kX509, kSha1, kSha256, kX509Sha256, kX509Sha384, kX509Sha512};
static_assert(std::size(kTypeGuidNames) == std::size(kKnownSignatureTypes));
static_assert(std::size(kTypeNames) == std::size(kKnownSignatureTypes));

bool IsKnownType(const EFI_GUID& type) { return KnownTypeIndex(type).has_value(); }

TerminatedText VariableOf(ShownDatabase database) {
  switch (database) {
    case ShownDatabase::kDb: return kDbName;
    case ShownDatabase::kDbx: return kDbxName;
    case ShownDatabase::kDbt: return kDbtName;
  }
  return {};
}

EFI_FORM_ID OptionsFormOf(ShownDatabase database) {
  switch (database) {
    case ShownDatabase::kDb: return kDbOptionsForm;
    case ShownDatabase::kDbx: return kDbxOptionsForm;
    case ShownDatabase::kDbt: return kDbtOptionsForm;
  }
  return kOptionsForm;
}

// The name that a device path's text ends in.
Result<String> DisplayNameOf(DevicePathView path) {
  const String text = TRY(DevicePathToTextString(path, false, true));
  const Text view = text.View();
  const size_t slash = view.rfind(u'/');
  return String::From(slash == Text::npos ? view : view.substr(slash + 1));
}

// A variable that is not there has no lists.
Result<Buffer> ReadLists(TerminatedText variable, const EFI_GUID& vendor, uint32_t* attributes = nullptr) {
  auto stored = ReadVariableToPool(variable, vendor, attributes);
  if (stored.Status() == EFI_NOT_FOUND) return Buffer();
  return stored;
}

// Rewrites a key variable with its own attributes, behind a header when it is signed.
Result<void> RewriteKeyVariable(TerminatedText variable, const EFI_GUID& vendor, uint32_t attributes, Bytes lists) {
  if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) == 0) {
    return WriteVariable(variable, vendor, attributes, lists);
  }
  const Buffer data = TRY(BuildTimeBasedAuthHeader(lists, TRY(CurrentAuthTimestamp())));
  return WriteVariable(variable, vendor, attributes, data);
}

// The subject's common name, each byte a character; empty when the certificate names none, does not decode, or there
// is no crypto driver to read it.
Result<String> CommonNameOf(Bytes certificate) {
  const auto crypto = crypto::CryptoService::Locate();
  const auto facts =
      crypto ? crypto->CertificateFacts(certificate) : Result<RuntimeCryptoCertificateFacts>(crypto.error());
  if (!facts) return String();
  return Widen(AsciiText(facts->CommonName, std::min<size_t>(facts->CommonNameSize, facts->kCommonNameLimit)));
}

Result<String> HashText(Bytes data) {
  TextBuilder text;
  for (size_t index = 0; index < data.size(); ++index) {
    text.AppendFormat(u"%02x", data[index]);
    if ((index + 1) % kHashBytesPerLine == 0 || index + 1 == data.size()) text.Append(u'\n');
  }
  return text.Finish();
}

// The help of one entry of the data page.
Result<String> DataHelp(const ShownList& list, size_t entry, size_t type_index) {
  const KnownSignatureType& type = kKnownSignatureTypes[type_index];
  const Bytes data = list.Data(entry);
  const size_t size = type.data_size == 0 ? data.size() : type.data_size;
  const String type_name = TRY(kTypeNames[type_index].Fetch());
  TextBuilder help;
  help.AppendResult(FormatText(kOwnerHelp, TRY(FormatGuidText(list.Owner(entry))).View()));
  if (type.certificate) {
    const String name = CommonNameOf(data).value_or(String());
    help.AppendResult(FormatText(kCertificateHelp, type_name.View(), size, name.View()));
  } else {
    help.AppendResult(FormatText(kHashHelp, type_name.View(), size, TRY(HashText(data.first(size))).View()));
  }
  if (type.revocation_time) {
    const auto time = Load<EFI_TIME>(data, size);
    const String when =
        TRY(FormatText(kRevocationTimeText, time.Year, time.Month, time.Day, time.Hour, time.Minute, time.Second));
    help.AppendResult(FormatText(kRevocationHelp, when.View()));
  }
  return help.Finish();
}

}  // namespace

LabelSection* KeyForms::FileLineOf(EFI_FORM_ID form) {
  switch (form) {
    case kEnrollPkForm: return &pk_file_;
    case kEnrollKekForm: return &kek_file_;
    case kEnrollDbForm: return &db_file_;
    case kEnrollDbxForm: return &dbx_file_;
    case kEnrollDbtForm: return &dbt_file_;
    default: return nullptr;
  }
}

void KeyForms::RefreshKeyFormPage(EFI_FORM_ID form) {
  if (LabelSection* line = FileLineOf(form)) Ignore(line->Rebuild(hii_handle(), [] {}));
}

void KeyForms::StartEnrolPage(EFI_FORM_ID form, SecureBootConfiguration& settings) {
  std::ranges::fill(settings.owner_guid_text, 0);
  if (!owner_) owner_ = EFI_GUID{};
  LoadKeyFormsState(settings);
  RefreshKeyFormPage(form);
}

void KeyForms::DiscardEnrolment() {
  ReleaseEnrolFile(enrol_file_);
  owner_.reset();
}

// The file explorer's form for the page's question, whose id is the page's form.
void KeyForms::PickEnrolFile(EFI_FORM_ID form) {
  Ignore(explorer_.PickFileThroughExplorer({}, [&](DevicePathView chosen) { return OpenChosenFile(chosen, form); }));
}

// The page shows the name whether or not the file opens; enrolling one that did not open fails.
bool KeyForms::OpenChosenFile(DevicePathView chosen, EFI_FORM_ID form) {
  ReleaseEnrolFile(enrol_file_);
  enrol_file_.name = DisplayNameOf(chosen).value_or(String());
  if (auto file = OpenFileByDevicePath(chosen)) enrol_file_.file = std::move(*file);
  if (LabelSection* line = FileLineOf(form)) {
    Ignore(line->Rebuild(hii_handle(), [&] { line->AppendSubtitleOpcode(line->AddString(enrol_file_.name.View())); }));
  }
  return true;
}

Result<void> KeyForms::ChooseDbxFile(SecureBootConfiguration& settings) {
  PickEnrolFile(kEnrollDbxForm);
  if (!enrol_file_.IsOpen()) return {};
  // A name with nothing in front of its extension says nothing about the file.
  if (enrol_file_.name.size() <= 4) return EFI_ABORTED;
  if (IsDerCertificateExtension(enrol_file_.name)) {
    enrol_file_.kind = EnrolFileKind::kDerCertificate;
  } else {
    const auto contents = enrol_file_.file.ReadAll();
    enrol_file_.kind =
        contents && IsTimeBasedAuthFile(*contents) ? EnrolFileKind::kTimeBasedAuth : EnrolFileKind::kPeImage;
  }
  settings.file_kind = static_cast<uint8_t>(enrol_file_.kind);
  if (enrol_file_.kind != EnrolFileKind::kDerCertificate) {
    settings.certificate_format = static_cast<uint8_t>(DbxCertificateFormat::kWholeCertificate);
  }
  return {};
}

KeyForms::KeyPage KeyForms::PageOf(EFI_QUESTION_ID question) {
  switch (question) {
    case kDeleteKekQuestion: return {kKekName, EFI_GLOBAL_VARIABLE, kKekEntryQuestions, kek_entries_};
    case kDeleteDbQuestion: return {kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID, kDbEntryQuestions, db_entries_};
    default: return {kDbtName, EFI_IMAGE_SECURITY_DATABASE_GUID, kDbtEntryQuestions, dbt_entries_};
  }
}

Result<void> KeyForms::BuildKeyDeletePage(const KeyPage& page) {
  const Buffer lists = ReadLists(page.variable, page.vendor).value_or(Buffer());
  const ShownLists walked = WalkSignatureLists(lists).value_or(ShownLists{});
  LabelSection& section = page.section;
  return section.Rebuild(hii_handle(), [&] {
    size_t running = 0;
    for (const ShownList& list : walked.lists) {
      const auto type = KnownTypeIndex(list.type);
      if (!type) continue;
      for (size_t entry = 0; entry < list.Count() && running < kGeneratedQuestions; ++entry, ++running) {
        const EFI_STRING_ID owner = section.AddString(FormatGuidText(list.Owner(entry)));
        section.AppendCheckboxOpcode({static_cast<EFI_QUESTION_ID>(page.base + running),
                                      owner,
                                      kTypeGuidNames[*type],
                                      {},
                                      EFI_IFR_FLAG_CALLBACK});
      }
    }
  });
}

// The page numbers the entries of the known types, and so does the deletion.
Result<void> KeyForms::DeleteSignatureEntry(const KeyPage& page, size_t index) {
  if (SetCustomMode(kCustomSecureBootMode)) {
    uint32_t attributes = 0;
    if (const auto lists = ReadLists(page.variable, page.vendor, &attributes)) {
      if (const auto remaining = WithoutEntry(*lists, index, IsKnownType)) {
        Ignore(RewriteKeyVariable(page.variable, page.vendor, attributes, *remaining));
      }
    }
  }
  return BuildKeyDeletePage(page);
}

Result<void> KeyForms::ShowSignatureListsPage() {
  const TerminatedText variable = VariableOf(shown_database_);
  const Buffer lists = ReadLists(variable, EFI_IMAGE_SECURITY_DATABASE_GUID).value_or(Buffer());
  const ShownLists walked = WalkSignatureLists(lists).value_or(ShownLists{});
  TRY(list_buttons_.Rebuild(hii_handle(), [&] {
    list_buttons_.AppendGotoOpcode(
        {kDeleteAllListsQuestion, kDeleteAllLists, kDeleteAllLists, {}, EFI_IFR_FLAG_CALLBACK},
        OptionsFormOf(shown_database_));
  }));
  const size_t shown = std::min(walked.lists.size(), kGeneratedQuestions);
  TRY(lists_.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < shown; ++index) {
      const ShownList& list = walked.lists[index];
      const auto type = KnownTypeIndex(list.type);
      const String type_name = (type ? kTypeNames[*type] : TextId(kUnknownType)).Fetch().value_or(String());
      const EFI_STRING_ID prompt = lists_.AddString(FormatText(kListEntry, index + 1));
      const EFI_STRING_ID help = lists_.AddString(FormatText(kListHelp, type_name.View(), list.Count()));
      lists_.AppendGotoOpcode(
          {static_cast<EFI_QUESTION_ID>(kListQuestions + index), prompt, help, {}, EFI_IFR_FLAG_CALLBACK},
          kDeleteDataForm);
    }
  }));
  list_count_ = static_cast<uint32_t>(shown);
  return {};
}

Result<void> KeyForms::ShowSignatureDataPage(size_t list_index) {
  const Buffer lists = TRY(ReadLists(VariableOf(shown_database_), EFI_IMAGE_SECURITY_DATABASE_GUID));
  const ShownLists walked = TRY(WalkSignatureLists(lists));
  if (list_index >= walked.lists.size()) return EFI_NOT_FOUND;
  const ShownList& list = walked.lists[list_index];
  const auto type = KnownTypeIndex(list.type);
  if (!type) return EFI_UNSUPPORTED;
  const size_t shown = std::min(list.Count(), kGeneratedQuestions);
  checked_flags_ = TRY(Vector<uint8_t>::OfSize(shown));
  list_index_ = list_index;
  return data_.Rebuild(hii_handle(), [&] {
    for (size_t entry = 0; entry < shown; ++entry) {
      const EFI_STRING_ID prompt = data_.AddString(FormatText(kDataEntry, entry + 1));
      const EFI_STRING_ID help = data_.AddString(DataHelp(list, entry, *type));
      data_.AppendCheckboxOpcode(
          {static_cast<EFI_QUESTION_ID>(kDataQuestions + entry), prompt, help, {}, EFI_IFR_FLAG_CALLBACK});
    }
  });
}

Result<void> KeyForms::DeleteCheckedListsOrData(ListDeletion mode) {
  const TerminatedText variable = VariableOf(shown_database_);
  uint32_t attributes = 0;
  const Buffer lists = TRY(ReadVariableToPool(variable, EFI_IMAGE_SECURITY_DATABASE_GUID, &attributes));
  TRY(SetCustomMode(kCustomSecureBootMode));
  const Buffer remaining = TRY(WithoutListsOrData(lists, list_index_, mode, checked_flags_));
  return RewriteKeyVariable(variable, EFI_IMAGE_SECURITY_DATABASE_GUID, attributes, remaining);
}

}  // namespace lumvo::drivers::secure_boot
