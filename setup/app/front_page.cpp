// Fills the banner's lines from SMBIOS, offers the platform's languages, and links the form sets of the front-page
// class.
#include "setup/app/front_page.h"

#include "base/hii/registered_forms.h"
#include "base/services/language.h"
#include "base/services/protocol.h"
#include "boot/global_variables.h"
#include "pcd/client.h"
#include "setup/app/banner.h"
#include "setup/app/front_page.texts.h"
#include "setup/pages/common/menu_form_sets.h"
#include "uefi/lumvo/setup_classes.h"
#include "uefi/protocol/smbios.h"

namespace lumvo::setup::app {
namespace {

using namespace boot;
using namespace pages;

constexpr EFI_GUID kPathGuid = "8E6D99EE-7531-48F8-8745-7F6144468FF2"_guid;
constexpr EFI_FORM_ID kFrontPageForm = 0x1000;
constexpr uint16_t kMenuStart = 0x1000, kMenuEnd = 0xFFFF;

constexpr EFI_QUESTION_ID kContinueQuestion = 0x1000;
constexpr EFI_QUESTION_ID kResetQuestion = 0x1001;
constexpr EFI_QUESTION_ID kLanguageQuestion = 0x1002;
constexpr EFI_QUESTION_ID kFirstLinkQuestion = 0x2000;

constexpr AsciiText kDefaultLanguages = "en;fr;en-US;fr-FR";
constexpr EFI_STRING_ID kLanguageName = 1;

struct BannerPlace {
  EFI_STRING_ID text;
  uint16_t line;
  BannerAlignment alignment;
};

constexpr BannerPlace kBanner[] = {
    {kProductName, 1, BannerAlignment::kLeft},       {kProcessorVersion, 2, BannerAlignment::kLeft},
    {kProcessorSpeed, 2, BannerAlignment::kRight},   {kFirmwareVersion, 3, BannerAlignment::kLeft},
    {kMemorySize, 3, BannerAlignment::kRight},       {kBannerLine4Left, 4, BannerAlignment::kLeft},
    {kBannerLine4Right, 4, BannerAlignment::kRight}, {kBannerLine5Left, 5, BannerAlignment::kLeft},
    {kBannerLine5Right, 5, BannerAlignment::kRight},
};

// The code up to the next semicolon; the rest then begins after it.
AsciiText TakeNextLanguageCode(AsciiText& rest) {
  const size_t end = std::min(rest.find(';'), rest.size());
  const AsciiText code = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return code;
}

// Only one line of the banner is ever replaced: the last on the left warns of a test key.
Result<String> AdjustBannerLine(const BannerPlace& place, Result<String> text) {
  if (place.text == kBannerLine5Left && pcd::ReadPcd(kPcdTestKeyInUse)) return kTestKeyWarning.Fetch();
  return text;
}

// What the SMBIOS records say, each if they say it.
struct MachineFacts {
  std::optional<String> product;
  std::optional<String> processor;
  std::optional<String> speed;
  std::optional<String> firmware;
  uint64_t memory_mebibytes = 0;
};

Result<String> SmbiosStringText(const SmbiosRecord& record, uint8_t number) {
  const auto text = record.String(number);
  return text ? Widen(*text) : kMissingString.Fetch();
}

Result<String> FirmwareVersionText() {
  const uint32_t revision = SystemTable().FirmwareRevision;
  return FormatText(kVersion, TerminatedText(SystemTable().FirmwareVendor), revision >> 16, revision & UINT16_MAX);
}

Result<MachineFacts> ReadMachineFacts() {
  MachineFacts facts;
  auto* smbios = TRY(LocateProtocol<EFI_SMBIOS_PROTOCOL>());
  bool processor_seen = false;
  EFI_SMBIOS_HANDLE handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER* header = nullptr;
  while (!EFI_ERROR(smbios->GetNext(smbios, &handle, nullptr, &header, nullptr))) {
    const auto record = SmbiosRecord::At(header);
    if (!record) continue;
    switch (record->type()) {
      case SMBIOS_TYPE_BIOS_INFORMATION: facts.firmware = TRY(FirmwareVersionText()); break;
      case SMBIOS_TYPE_SYSTEM_INFORMATION:
        facts.product =
            TRY(SmbiosStringText(*record, record->Read<uint8_t>(offsetof(SMBIOS_TABLE_TYPE1, ProductName))));
        break;
      case SMBIOS_TYPE_PROCESSOR_INFORMATION: {
        const auto status = record->Read<uint8_t>(offsetof(SMBIOS_TABLE_TYPE4, Status));
        if (processor_seen || (status & SMBIOS_TABLE_TYPE4::kSocketPopulated) == 0) break;
        processor_seen = true;
        const auto version = record->Read<uint8_t>(offsetof(SMBIOS_TABLE_TYPE4, ProcessorVersion));
        facts.processor = TRY(SmbiosStringText(*record, version));
        const ProcessorSpeed speed = SplitSpeed(record->Read<uint16_t>(offsetof(SMBIOS_TABLE_TYPE4, CurrentSpeed)));
        facts.speed = TRY(FormatText(kSpeed, speed.gigahertz, speed.hundredths));
        break;
      }
      case SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS: facts.memory_mebibytes += MappedMebibytes(*record); break;
      default: break;
    }
  }
  return facts;
}

std::optional<String>* FactFor(MachineFacts& facts, EFI_STRING_ID text) {
  switch (text) {
    case kProductName: return &facts.product;
    case kProcessorVersion: return &facts.processor;
    case kProcessorSpeed: return &facts.speed;
    case kFirmwareVersion: return &facts.firmware;
    default: return nullptr;
  }
}

}  // namespace

Result<void> FillBannerTexts(EFI_HII_HANDLE list) {
  auto facts = ReadMachineFacts();
  for (const BannerPlace& place : kBanner) {
    Result<String> text = FetchHiiString(list, place.text);
    if (facts && place.text == kMemorySize) {
      text = FormatText(kMemory, static_cast<uint32_t>(facts->memory_mebibytes));
    } else if (std::optional<String>* fact = facts ? FactFor(*facts, place.text) : nullptr; fact && *fact) {
      text = std::move(**fact);
    }
    const String adjusted = TRY(AdjustBannerLine(place, std::move(text)));
    TRY(StoreHiiString(list, place.text, adjusted));
  }
  return {};
}

FrontPage::FrontPage() : FormDriver(texts, {.list_guid = kFrontPageFormsGuid, .path_guid = kPathGuid}) {}

Result<void> FrontPage::OnRegister() {
  TRY(FillBannerTexts(hii_handle()));
  TRY(ReadLanguages());
  return BuildMenu();
}

Result<EFI_BROWSER_ACTION_REQUEST> FrontPage::Show() { return SendForm(kFrontPageFormsGuid); }

void FrontPage::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(kFrontPageFormsGuid, kTitle, kTitle, kFrontPageFormsGuid, [&] {
    forms.AppendForm(kFrontPageForm, kTitle, [&] {
      for (const BannerPlace& place : kBanner) forms.AppendBanner(place.text, place.line, place.alignment);
      forms.AppendGuidLabelOpcode(kMenuStart);
      forms.AppendGuidLabelOpcode(kMenuEnd);
    });
  });
}

Result<void> FrontPage::ReadLanguages() {
  if (!languages_.empty()) return {};
  const auto stored = ReadGlobalVariableToPool(kPlatformLanguagesVariable);
  languages_ = TRY(stored ? AsciiString::FromBytes(*stored) : AsciiString::From(kDefaultLanguages));
  const AsciiString platform = TRY(ReadPlatformLanguage());
  const AsciiString own = ListHiiLanguages(hii_handle()).value_or(AsciiString());
  Vector<AsciiText> own_codes;
  for (AsciiText rest = own.View(); !rest.empty();) TRY(own_codes.Append(TakeNextLanguageCode(rest)));
  uint8_t index = 0;
  for (AsciiText rest = languages_.View(); !rest.empty() && index < UINT8_MAX; ++index) {
    const AsciiText code = TakeNextLanguageCode(rest);
    auto name = own_codes.Contains(code) ? FetchHiiString(hii_handle(), kLanguageName, code) : Widen(code);
    TRY(language_names_.Append(TRY(name ? std::move(name) : Widen(code))));
    if (code == platform.View()) current_language_ = index;
  }
  return {};
}

Result<void> FrontPage::BuildMenu() {
  return menu_.Rebuild(hii_handle(), [&] {
    const Question language{kLanguageQuestion, kSelectLanguage, kLanguageHelp, {}, EFI_IFR_FLAG_CALLBACK};
    menu_.AppendOneOfOpcode(language, EFI_IFR_NUMERIC_SIZE_1, [&] {
      for (size_t index = 0; index < language_names_.size(); ++index) {
        menu_.AppendOneOfOptionOpcode(menu_.AddString(language_names_[index].View()), index,
                                      index == current_language_);
      }
    });
    menu_.AppendSubtitleOpcode(kBlank);
    AppendMenuLinks();
    menu_.AppendSubtitleOpcode(kBlank);
    menu_.AppendActionOpcode({kContinueQuestion, kContinue, kContinue});
    menu_.AppendActionOpcode({kResetQuestion, kReset, kReset});
  });
}

void FrontPage::AppendMenuLinks() {
  const Vector<EFI_HII_HANDLE> lists = menu_.Require(ListAllHiiHandles());
  const Result<String> missing = kMissingString.Fetch();
  EFI_QUESTION_ID question = kFirstLinkQuestion;
  for (const EFI_HII_HANDLE list : lists) {
    const auto entry = FindFormSetByClassGuid(list, FrontPageMenuClassGuid);
    if (!entry) continue;
    const EFI_STRING_ID title = menu_.AddString(FetchHiiStringOr(list, entry->title, missing));
    const EFI_STRING_ID help = menu_.AddString(FetchHiiStringOr(list, entry->help, missing));
    const auto path = HiiHandleDevicePathText(list);
    const EFI_STRING_ID path_text = path ? menu_.AddString(path->View()) : 0;
    menu_.AppendCrossFormSetGotoOpcode({question++, title, help}, entry->guid, path_text);
  }
}

Result<void> FrontPage::ChooseLanguage(uint8_t index) {
  AsciiText rest = languages_.View();
  AsciiText code;
  for (uint8_t position = 0; position <= index; ++position) {
    if (rest.empty()) return {};
    code = TakeNextLanguageCode(rest);
  }
  current_language_ = index;
  const AsciiString terminated = TRY(AsciiString::From(code));
  if (!WriteGlobalVariable(kPlatformLanguageVariable, terminated.View().BytesWithTerminator())) return EFI_DEVICE_ERROR;
  // Its own links follow the language too.
  return BuildMenu();
}

Result<void> FrontPage::OnQuestion(QuestionEvent event) {
  if (event.question != kContinueQuestion && event.question != kResetQuestion && event.question != kLanguageQuestion)
    return EFI_UNSUPPORTED;
  if (event.action == EFI_BROWSER_ACTION_RETRIEVE) {
    if (event.question != kLanguageQuestion) return EFI_UNSUPPORTED;
    event.value.u8 = current_language_;
    return {};
  }
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  switch (event.question) {
    case kResetQuestion: RuntimeServices().ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr); return {};
    case kLanguageQuestion: return ChooseLanguage(event.value.u8);
    default: event.request = EFI_BROWSER_ACTION_REQUEST_EXIT; return {};
  }
}

}  // namespace lumvo::setup::app
