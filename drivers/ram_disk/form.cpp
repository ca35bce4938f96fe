// The questions of the RAM disk page: the size and kind of a new disk, the file to read one from, and the disks to
// remove.
#include "drivers/ram_disk/form.h"

#include "base/containers/scope_exit.h"
#include "base/device_path/files.h"
#include "base/hii/popup_box.h"
#include "base/print/format.h"
#include "drivers/ram_disk/ram_disk.texts.h"

namespace lumvo::drivers::ram_disk {
namespace {

// Until the user presses Enter.
void ShowFailure(TextId message) {
  const String text = message.Fetch().value_or(String());
  const String press_enter = kPressEnter.Fetch().value_or(String());
  ShowPopupBoxUntilEnter({u"", text.View(), press_enter.View(), u""});
}

// Pool memory of the kind asked for, which the disk's record frees.
void* AllocateDiskMemory(DiskMemory memory, uint64_t size) {
  const EFI_MEMORY_TYPE type = memory == DiskMemory::kReserved ? EfiReservedMemoryType : EfiBootServicesData;
  if (memory != DiskMemory::kBootServicesData && memory != DiskMemory::kReserved) return nullptr;
  if (size > SIZE_MAX) return nullptr;
  void* buffer = nullptr;
  return EFI_ERROR(BootServices().AllocatePool(type, static_cast<size_t>(size), &buffer)) ? nullptr : buffer;
}

}  // namespace

void RamDiskForm::BuildForms(IfrOpcodeStream& forms) {
  forms.AppendFormSet(RamDiskFormsGuid, kFormSetTitle, kFormSetHelp, EFI_HII_PLATFORM_SETUP_FORMSET_GUID, [&] {
    forms.AppendForm(kMainForm, kMainTitle, [&] {
      forms.AppendOneOfOpcode({kMemoryTypeQuestion, kMemoryType, kMemoryTypeHelp, {}, EFI_IFR_FLAG_CALLBACK},
                              EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, [&] {
                                forms.AppendOneOfOptionOpcode(kBootServiceData, 0, true);
                                forms.AppendOneOfOptionOpcode(kReservedMemory, 1);
                              });
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendGotoOpcode({kCreateRawQuestion, kCreateRaw, kCreateRawHelp, {}, EFI_IFR_FLAG_CALLBACK}, kRawForm);
      forms.AppendGotoOpcode({kCreateFromFileQuestion, kCreateFromFile, kCreateFromFileHelp, {}, EFI_IFR_FLAG_CALLBACK},
                             kMainForm);
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendSubtitleOpcode(kDiskList);
      forms.AppendGuidLabelOpcode(kListStart);
      forms.AppendGuidLabelOpcode(kListEnd);
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendActionOpcode({kRemoveSelectedQuestion, kRemoveSelected, kRemoveSelectedHelp});
    });
    forms.AppendForm(kRawForm, kRawTitle, [&] {
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendNumericQuestion({kSizeQuestion, kSize, kSizeHelp, {}, EFI_IFR_FLAG_CALLBACK},
                                  EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_HEX, {1, UINT64_MAX, 0});
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendActionOpcode({kCreateAndExitQuestion, kCreateAndExit, kCreateAndExitHelp});
      forms.AppendActionOpcode({kDiscardAndExitQuestion, kDiscardAndExit, kDiscardAndExitHelp});
    });
  });
}

Result<void> RamDiskForm::OnQuestion(QuestionEvent event) {
  switch (event.action) {
    case EFI_BROWSER_ACTION_RETRIEVE:
      if (event.question == kSizeQuestion) {
        raw_size_ = kDefaultSize;
        event.value.u64 = raw_size_;
      } else if (event.question == kMemoryTypeQuestion) {
        memory_ = DiskMemory::kBootServicesData;
        event.value.u8 = static_cast<uint8_t>(memory_);
      } else {
        return EFI_UNSUPPORTED;
      }
      return {};
    case EFI_BROWSER_ACTION_FORM_OPEN:
      return event.question == kCreateFromFileQuestion ? ListRamDisksInForm() : Result<void>(EFI_UNSUPPORTED);
    case EFI_BROWSER_ACTION_CHANGING:
      if (event.question == kCreateFromFileQuestion) CreateFromChosenFile();
      return {};
    case EFI_BROWSER_ACTION_CHANGED: return OnChanged(event);
    default: return EFI_UNSUPPORTED;
  }
}

Result<void> RamDiskForm::OnChanged(QuestionEvent event) {
  switch (event.question) {
    case kSizeQuestion: raw_size_ = event.value.u64; break;
    case kMemoryTypeQuestion: memory_ = static_cast<DiskMemory>(event.value.u8); break;
    case kCreateAndExitQuestion:
      if (CreateFormRamDisk(raw_size_, nullptr, memory_)) {
        Ignore(ListRamDisksInForm());
        event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
      }
      break;
    case kDiscardAndExitQuestion: event.request = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT; break;
    case kRemoveSelectedQuestion:
      RemoveCheckedDisks();
      Ignore(ListRamDisksInForm());
      event.request = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
      break;
    default:
      if (event.question >= kFirstDiskQuestion && event.question <= kLastDiskQuestion) {
        for (const Box<RamDiskRecord>& disk : disks_.Disks()) {
          if (disk->form_question == event.question) disk->form_checked = event.value.b != 0;
        }
      }
      break;
  }
  return {};
}

// Choosing nothing, or a file that cannot be opened, makes nothing.
void RamDiskForm::CreateFromChosenFile() {
  const auto chosen = explorer_.PickFileThroughExplorer();
  if (!chosen || !*chosen) return;
  const auto file = OpenFileByDevicePath(**chosen);
  if (!file) return;
  if (CreateFormRamDisk(0, &*file, memory_)) Ignore(ListRamDisksInForm());
}

void RamDiskForm::RemoveCheckedDisks() {
  // Each removal changes the list, so the paths are taken first.
  Vector<DevicePath> checked;
  for (const Box<RamDiskRecord>& disk : disks_.Disks()) {
    if (!disk->form_checked) continue;
    auto path = CloneDevicePath(disk->path());
    if (path) Ignore(checked.Append(std::move(*path)));
  }
  for (const DevicePath& path : checked) Ignore(disks_.DestroyRamDiskDevice(path.Raw()));
}

Result<void> RamDiskForm::CreateFormRamDisk(uint64_t raw_size, const File* file, DiskMemory memory) {
  uint64_t size = raw_size;
  if (file != nullptr) {
    const auto info = file->Info();
    if (!info) {
      ShowFailure(kNoMemoryForInfo);
      return EFI_OUT_OF_RESOURCES;
    }
    size = (*info)->FileSize;
  }
  void* memory_start = AllocateDiskMemory(memory, size);
  if (memory_start == nullptr) {
    ShowFailure(kNoMemoryForDisk);
    return EFI_OUT_OF_RESOURCES;
  }
  ScopeExit release([&] { PoolRelease(memory_start); });
  const MutableBytes contents = MutableBytesAt(memory_start, static_cast<size_t>(size));
  if (file == nullptr) {
    MemoryZero(contents);
  } else if (const auto read = file->SetPosition(0) ? file->Read(contents) : Result<size_t>(EFI_DEVICE_ERROR);
             !read || *read != size) {
    ShowFailure(kReadError);
    return EFI_DEVICE_ERROR;
  }
  EFI_DEVICE_PATH_PROTOCOL* path = nullptr;
  if (const auto registered =
          disks_.CreateRamDiskDevice(AddressOf(memory_start), size, &EFI_VIRTUAL_DISK_GUID, nullptr, &path);
      !registered) {
    ShowFailure(kRegisterFailed);
    return registered.error();
  }
  release.Cancel();
  disks_.Last().create_method = CreateMethod::kByForm;
  return {};
}

// The checkboxes start unchecked at each rebuild.
Result<void> RamDiskForm::ListRamDisksInForm() {
  return list_.Rebuild(hii_handle(), [&] {
    size_t index = 0;
    for (const Box<RamDiskRecord>& disk : disks_.Disks()) {
      disk->form_checked = false;
      disk->form_question = 0;
      if (kFirstDiskQuestion + index > kLastDiskQuestion) continue;
      disk->form_question = static_cast<EFI_QUESTION_ID>(kFirstDiskQuestion + index);
      const EFI_STRING_ID line =
          list_.AddString(FormatText(kDiskLine, index, disk->start(), disk->start() + (disk->size() - 1)));
      list_.AppendCheckboxOpcode({disk->form_question, line, kSelectForRemove, {}, EFI_IFR_FLAG_CALLBACK});
      ++index;
    }
  });
}

}  // namespace lumvo::drivers::ram_disk
