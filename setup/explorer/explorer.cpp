// Lists volumes and directories as the explorer's page, and follows the user into a directory or to a chosen or new
// file.
#include "setup/explorer/explorer.h"

#include "base/containers/scope_exit.h"
#include "base/device_path/handles.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "base/text/checked_copy.h"
#include "setup/explorer/explorer.texts.h"

namespace lumvo::setup::explorer {
namespace {

// A volume's line: its label, then its path.
constexpr size_t kVolumeLineCapacity = 240;

String VolumeLabelOf(const File& root) {
  const auto record = root.Info(EFI_FILE_SYSTEM_VOLUME_LABEL::kGuid);
  if (!record) return String::From(u"NO FILE SYSTEM INFO").value_or(String());
  const Text label = BoundedText(reinterpret_cast<const CHAR16*>(record->data()), record->size() / sizeof(CHAR16));
  return String::From(label.empty() ? Text(u"NO VOLUME LABEL") : label).value_or(String());
}

bool IsAllZero(std::span<const CHAR16> name) {
  return std::ranges::all_of(name, [](CHAR16 c) { return c == 0; });
}

// The item's text and what follows it, if the item is "." or "..".
bool IsItem(Text path, size_t position, Text item) {
  return path.substr(position).starts_with(item) &&
         (position + item.size() == path.size() || path[position + item.size()] == u'\\');
}

// Takes out each "\." that another item follows, and each item that a "\..\" follows.
void RemoveDotItems(String& path) {
  for (size_t position = 0; position < path.size();) {
    const Text text = path.View();
    if (text[position] != u'\\') {
      ++position;
      continue;
    }
    if (IsItem(text, position + 1, u".") && position + 2 < text.size()) {
      path.Erase(position, 2);
      continue;
    }
    const size_t next = text.find(u'\\', position + 1);
    if (next != Text::npos && IsItem(text, next + 1, u"..") && next + 3 < text.size() &&
        !IsItem(text, position + 1, u"..")) {
      path.Erase(position, next + 3 - position);
      continue;
    }
    ++position;
  }
}

}  // namespace

Result<String> AppendPathComponent(Text directory, Text name) {
  if (directory.size() > kTextLimit || name.size() > kTextLimit - directory.size()) return EFI_OUT_OF_RESOURCES;
  String path = TRY(String::Join({directory, directory == u"\\" ? u"" : u"\\", name}));
  RemoveDotItems(path);
  return path;
}

bool PassesFilter(Text name, Text filter) {
  const size_t dot = name.rfind(u'.');
  if (filter.empty() || dot == Text::npos || dot == 0) return true;
  String extension = String::From(name.substr(dot)).value_or(String());
  for (CHAR16& c : extension) c = WideCharLower(c);
  return !extension.empty() && filter.find(extension.View()) != Text::npos;
}

void FileExplorer::BuildForms(IfrOpcodeStream& forms) {
  const auto new_item_form = [&](EFI_FORM_ID form, EFI_STRING_ID title, Question name, Question create,
                                 Question discard) {
    forms.AppendForm(form, title, [&] {
      forms.AppendStringQuestion(name, 2, kNameCapacity);
      forms.AppendSubtitleOpcode(kBlank);
      forms.AppendActionOpcode(create);
      forms.AppendActionOpcode(discard);
    });
  };
  forms.AppendFormSet(FileExplorerFormsGuid, kTitle, kBlank, FileExplorerFormsGuid, [&] {
    forms.AppendForm(kListingForm, kTitle, [&] {
      forms.AppendGuidLabelOpcode(kListingStart);
      forms.AppendGuidLabelOpcode(kListingEnd);
    });
    new_item_form(kNewFileForm, kNewFileTitle, {kFileNameQuestion, kFileName, kFileNameHelp, {}, EFI_IFR_FLAG_CALLBACK},
                  {kCreateFileQuestion, kCreateFile, kCreateFile}, {kDiscardFileQuestion, kDiscardFile, kDiscardFile});
    new_item_form(kNewFolderForm, kNewFolderTitle,
                  {kFolderNameQuestion, kFolderName, kFolderNameHelp, {}, EFI_IFR_FLAG_CALLBACK},
                  {kCreateFolderQuestion, kCreateFolder, kCreateFolder},
                  {kDiscardFolderQuestion, kDiscardFolder, kDiscardFolder});
  });
}

Result<std::optional<DevicePath>> FileExplorer::PickFileThroughExplorer(Text filter,
                                                                        std::optional<ChooseHandler> choose) {
  filter_ = filter;
  choose_ = choose;
  result_.reset();
  entry_base_ = 0;
  directory_.reset();
  const ScopeExit forget([this] {
    menu_ = {};
    directory_.reset();
    choose_.reset();
    filter_ = {};
  });
  menu_ = TRY(ListVolumes());
  TRY(CompleteForms());  // The listing's label is in forms that wait for their first reader.
  TRY(BuildExplorerPage());
  TRY(SendForm(FileExplorerFormsGuid));
  return std::exchange(result_, std::nullopt);
}

Result<Vector<FileExplorer::Entry>> FileExplorer::ListVolumes() const {
  Vector<Entry> volumes;
  for (const EFI_HANDLE device : TRY(HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid))) {
    auto root = File::OpenVolume(device);
    if (!root) continue;
    const auto device_path = DevicePathOfHandle(device);
    const String path_text =
        device_path ? DevicePathToTextString(*device_path, false, true).value_or(String()) : String();
    CHAR16 line[kVolumeLineCapacity];
    const size_t length = FormatWide(line, u"%s, [%s]", VolumeLabelOf(*root).View(), path_text.View());
    TRY(volumes.Append({.display = TRY(String::From(Text(line, length))),
                        .file_name = TRY(String::From(u"\\")),
                        .path = TRY(BuildPathToFile(device, u"\\")),
                        .device = device,
                        .root = std::move(*root),
                        .is_root = true,
                        .is_directory = true}));
  }
  return volumes;
}

// Directories first, then the files that pass the filter, each in the order of the file system.
Result<Vector<FileExplorer::Entry>> FileExplorer::ListDirectory(EFI_HANDLE device, Text file_name,
                                                                const File& directory) const {
  Vector<Entry> items;
  for (const bool directories : {true, false}) {
    TRY(directory.SetPosition(0));
    while (const auto item = TRY(directory.ReadEntry())) {
      if (item->IsDirectory() != directories || (!directories && !PassesFilter(item->Name(), filter_))) continue;
      // Beyond this the entries would have no question ids.
      if (items.size() == kEntryIds) return items;
      String item_name = TRY(AppendPathComponent(file_name, item->Name()));
      DevicePath path = TRY(BuildPathToFile(device, item_name));
      TRY(items.Append(
          {.display = TRY(directories ? String::Join({u"<", item->Name(), u">"}) : String::From(item->Name())),
           .file_name = std::move(item_name),
           .path = std::move(path),
           .device = device,
           .is_directory = directories}));
    }
  }
  return items;
}

// Each build gives its entries ids that the last one did not use, so the browser takes nothing for what it was.
Result<void> FileExplorer::BuildExplorerPage() {
  entry_base_ += kEntryBaseStep;
  if (entry_base_ + menu_.size() > kEntryIds) entry_base_ = 0;
  const auto next_link = [](EFI_QUESTION_ID& link, EFI_QUESTION_ID first) {
    const EFI_QUESTION_ID id = link;
    link = link + 1 < first + 0x1000 ? link + 1 : first;
    return id;
  };
  return listing_.Rebuild(hii_handle(), [&] {
    if (directory_) {
      listing_.AppendGotoOpcode(
          {next_link(next_new_file_link_, kFirstNewFileLink), kNewFile, kNewFileHelp, {}, EFI_IFR_FLAG_CALLBACK},
          kNewFileForm);
      listing_.AppendGotoOpcode({next_link(next_new_folder_link_, kFirstNewFolderLink),
                                 kNewFolder,
                                 kNewFolderHelp,
                                 {},
                                 EFI_IFR_FLAG_CALLBACK},
                                kNewFolderForm);
      listing_.AppendText(kBlank, kBlank);
    }
    for (size_t index = 0; index < menu_.size(); ++index) {
      const Entry& entry = menu_[index];
      const Question question{static_cast<EFI_QUESTION_ID>(kEntryBit + entry_base_ + index),
                              listing_.AddString(entry.display.View()),
                              kBlank,
                              {},
                              EFI_IFR_FLAG_CALLBACK};
      if (entry.is_directory) {
        listing_.AppendGotoOpcode(question, kListingForm);
      } else {
        listing_.AppendActionOpcode(question);
      }
    }
  });
}

Result<void> FileExplorer::OnQuestion(QuestionEvent event) {
  const bool is_entry = (event.question & kEntryBit) != 0;
  if (event.action == EFI_BROWSER_ACTION_CHANGING) {
    const Entry* entry = is_entry ? SelectExplorerEntry(event.question) : nullptr;
    return entry != nullptr && entry->is_directory ? EnterDirectory(*entry) : Result<void>();
  }
  if (event.action != EFI_BROWSER_ACTION_CHANGED) return EFI_UNSUPPORTED;
  switch (event.question) {
    case kFileNameQuestion: return KeepPendingName(new_file_name_, event.value.string);
    case kFolderNameQuestion: return KeepPendingName(new_folder_name_, event.value.string);
    case kCreateFileQuestion:
    case kCreateFolderQuestion: {
      event.request = EFI_BROWSER_ACTION_REQUEST_EXIT;
      PendingName& name = event.question == kCreateFileQuestion ? new_file_name_ : new_folder_name_;
      if (IsAllZero(name)) return {};
      const Result<void> created = CreateFileOrFolder(name, event.question == kCreateFileQuestion);
      name = {};
      return created;
    }
    case kDiscardFileQuestion:
    case kDiscardFolderQuestion:
      (event.question == kDiscardFileQuestion ? new_file_name_ : new_folder_name_) = {};
      event.request = EFI_BROWSER_ACTION_REQUEST_EXIT;
      return {};
    default:
      if (const Entry* entry = is_entry ? SelectExplorerEntry(event.question) : nullptr) {
        if (!entry->is_directory) ChooseFile(*entry, event.request);
      }
      return {};
  }
}

// Null for an id that no entry of the menu has.
const FileExplorer::Entry* FileExplorer::SelectExplorerEntry(EFI_QUESTION_ID question) const {
  const auto index = static_cast<uint16_t>((question & ~kEntryBit) - entry_base_);
  return index < menu_.size() ? &menu_[index] : nullptr;
}

// The menu stays as it is unless the directory could be read.
Result<void> FileExplorer::EnterDirectory(const Entry& entry) {
  const File& parent = entry.is_root ? entry.root : directory_->file;
  File opened = TRY(parent.Open(entry.file_name));
  Vector<Entry> items = TRY(ListDirectory(entry.device, entry.file_name, opened));
  OpenDirectory directory{entry.device, TRY(entry.file_name.Clone()), std::move(opened)};
  menu_ = std::move(items);  // The entry goes with the old menu.
  directory_ = std::move(directory);
  return BuildExplorerPage();
}

void FileExplorer::ChooseFile(const Entry& entry, EFI_BROWSER_ACTION_REQUEST& request) {
  auto chosen = CloneDevicePath(entry.path);
  if (!chosen) return;
  result_ = std::move(*chosen);
  if (!choose_ || (*choose_)(*result_)) request = EFI_BROWSER_ACTION_REQUEST_EXIT;
}

Result<void> FileExplorer::KeepPendingName(PendingName& name, EFI_STRING_ID typed) const {
  const String text = TRY(FetchHiiString(hii_handle(), typed));
  return WideStrCopyNChecked(name, text.CString(), kNameCapacity);
}

// In the directory that the menu lists. A failure leaves the result as it was.
Result<void> FileExplorer::CreateFileOrFolder(PendingName& name, bool is_file) {
  if (!directory_) return EFI_DEVICE_ERROR;
  const String full_name = TRY(AppendPathComponent(directory_->file_name, BoundedText(name.data(), name.size())));
  File created = TRY(directory_->file.Open(full_name, kCreateMode, is_file ? 0 : EFI_FILE_DIRECTORY));
  TRY(created.Close());
  result_ = TRY(BuildPathToFile(directory_->device, full_name));
  return {};
}

}  // namespace lumvo::setup::explorer
