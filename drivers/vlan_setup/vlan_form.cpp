// The questions of the VLAN page, and the list that it rebuilds whenever it is entered and after each change.
#include "drivers/vlan_setup/vlan_form.h"

#include "base/device_path/handles.h"
#include "base/hii/package_list.h"
#include "base/net/controller.h"
#include "base/print/format.h"

namespace lumvo::drivers::vlan_setup {
namespace {

constexpr BufferStore kStore{.id = 1, .guid = VlanFormsGuid, .name = u"VlanNvData"};

}  // namespace

VlanForm::VlanForm(EFI_HANDLE controller, EFI_HANDLE agent, EFI_VLAN_CONFIG_PROTOCOL& config)
    : BufferFormDriver(own_texts_,
                       {.list_guid = VlanFormsGuid, .path_guid = VlanFormsGuid, .forms_wait_for_reader = true}, kStore),
      own_texts_(TextTable::SameTextsAs(texts)),
      controller_(controller),
      agent_(agent),
      config_(config) {}

VlanForm::~VlanForm() { Ignore(RemoveVlanForm()); }

Result<void> VlanForm::InstallVlanForm() { return Register(nullptr, TRY(DevicePathOfHandle(controller_))); }

void VlanForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(VlanFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    DeclareStore(forms);
    forms.AppendForm(kMainForm, kMainTitle, [&] {
      forms.AppendGotoOpcode({kEnterQuestion, kEnterConfiguration, kEnterConfigurationHelp, {}, EFI_IFR_FLAG_CALLBACK},
                             kConfigurationForm);
    });
    forms.AppendForm(kConfigurationForm, kConfigurationTitle, [&] {
      forms.AppendSubtitleOpcode(kCreateVlan);
      forms.AppendNumericQuestion({kVlanIdQuestion, kVlanId, kVlanIdHelp, Field(offsetof(VlanNvData, VlanId))},
                                  EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, {0, 4094, 0});
      forms.AppendNumericQuestion({kPriorityQuestion, kPriority, kPriorityHelp, Field(offsetof(VlanNvData, Priority))},
                                  EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, {0, 7, 0});
      forms.AppendActionOpcode({kAddQuestion, kAddVlan, kAddVlanHelp, {}, EFI_IFR_FLAG_CALLBACK});
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendSubtitleOpcode(kConfiguredVlans);
      forms.AppendGuidLabelOpcode(kListStart);
      forms.AppendGuidLabelOpcode(kListEnd);
      forms.AppendActionOpcode({kRemoveQuestion, kRemoveVlan, kRemoveVlanHelp, {}, EFI_IFR_FLAG_CALLBACK});
    });
  });
}

Result<void> VlanForm::OnRegister() {
  held_by_form_ = TRY(OpenedProtocol<EFI_VLAN_CONFIG_PROTOCOL>::ByChild(controller_, agent_, driver_handle()));
  return {};
}

// Only a reader of the forms sees the title, so a boot that does not open setup formats none for its cards.
Result<void> VlanForm::OnFirstRead() { return NameControllerInTitle(); }

void VlanForm::OnUnregister() {
  held_by_form_.Close();
  list_.ForgetStrings();
  listed_count_ = 0;
}

// The device manager shows the help beside the form set's title, and the first form is titled the same.
Result<void> VlanForm::NameControllerInTitle() {
  const String mac = TRY(FormatMacText(controller_));
  const String title = TRY(FormatText(Own(kTitleWithMac), mac));
  TRY(StoreHiiString(hii_handle(), kFormSetHelp, title));
  TRY(StoreHiiString(hii_handle(), kMainTitle, title));
  return {};
}

Result<void> VlanForm::OnQuestion(QuestionEvent event) {
  switch (event.action) {
    case EFI_BROWSER_ACTION_FORM_OPEN:
    case EFI_BROWSER_ACTION_FORM_CLOSE: return {};
    case EFI_BROWSER_ACTION_CHANGING:
      if (event.question == kEnterQuestion) Ignore(RefreshVlanList());
      return {};
    case EFI_BROWSER_ACTION_CHANGED: break;
    default: return EFI_UNSUPPORTED;
  }
  if (event.question != kAddQuestion && event.question != kRemoveQuestion) return {};
  // Without an answer from the browser, nothing is set or selected.
  VlanNvData edited = ReadEditedSettings().value_or(VlanNvData{});
  if (event.question == kAddQuestion) {
    AddVlan(edited);
  } else {
    RemoveSelectedVlans(edited);
  }
  event.request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
  Ignore(WriteEditedSettings(edited));
  return {};
}

// A refusal shows only in the rebuilt list.
void VlanForm::AddVlan(VlanNvData& edited) {
  Ignore(config_.Set(&config_, edited.VlanId, edited.Priority));
  Ignore(RefreshVlanList());
  ConnectVlanDevice(edited.VlanId);
  edited.VlanId = 0;
  edited.Priority = 0;
}

void VlanForm::RemoveSelectedVlans(VlanNvData& edited) {
  for (size_t index = 0; index < listed_count_; ++index) {
    if (edited.VlanList[index] != 0) Ignore(config_.Remove(&config_, listed_ids_[index]));
  }
  Ignore(RefreshVlanList());
  if (listed_count_ == 0) Ignore(BootServices().ConnectController(controller_, nullptr, nullptr, true));
  std::ranges::fill(edited.VlanList, 0);
}

void VlanForm::ConnectVlanDevice(uint16_t id) const {
  EFI_HANDLE device = controller_;
  if (const auto controller_path = DevicePathOfHandle(controller_)) {
    const auto path = DevicePathBuilder().Append(*controller_path).AppendNode(VLAN_DEVICE_PATH{.VlanId = id}).Finish();
    const auto match =
        path ? LocateDevicePath(EFI_DEVICE_PATH_PROTOCOL::kGuid, *path) : Result<PathMatch>(path.error());
    // Only a device of exactly that path is the VLAN's.
    if (match && match->remaining.NodeBytes().empty()) device = match->handle;
  }
  Ignore(BootServices().ConnectController(device, nullptr, nullptr, true));
}

Result<void> VlanForm::RefreshVlanList() {
  uint16_t count = 0;
  EFI_VLAN_FIND_DATA* entries = nullptr;
  const EFI_STATUS status = config_.Find(&config_, nullptr, &count, &entries);
  // None is an empty list.
  if (status != EFI_NOT_FOUND) TRY(status);
  const Vector<EFI_VLAN_FIND_DATA> found =
      Vector<EFI_VLAN_FIND_DATA>::Adopt(entries, status == EFI_SUCCESS ? count : 0);
  const auto listed = found.View().first(std::min(found.size(), kMaximumListedVlans));
  TRY(list_.Rebuild(hii_handle(), [&] {
    for (size_t index = 0; index < listed.size(); ++index) {
      const auto question = static_cast<EFI_QUESTION_ID>(kFirstListedQuestion + index);
      const EFI_STRING_ID line =
          list_.AddString(FormatText(Own(kVlanLine), listed[index].VlanId, listed[index].Priority));
      list_.AppendCheckboxOpcode({question, line, kSelectForRemove, Field(offsetof(VlanNvData, VlanList) + index), 0});
    }
  }));
  listed_count_ = static_cast<uint16_t>(listed.size());
  for (size_t index = 0; index < listed.size(); ++index) listed_ids_[index] = listed[index].VlanId;
  return {};
}

}  // namespace lumvo::drivers::vlan_setup
