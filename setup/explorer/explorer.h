// The file explorer: a form set of its own through which the user walks the volumes and their directories to pick a
// file, or to create one. An image registers it once when it starts.
//
//   FileExplorer explorer(kImageGuid);
//   TRY(explorer.Register());
//   const auto chosen = TRY(explorer.PickFileThroughExplorer(u".efi"));
//   if (chosen) ...
#pragma once

#include <array>
#include <optional>

#include "base/containers/function_view.h"
#include "base/device_path/device_path.h"
#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "base/services/file.h"
#include "setup/explorer/explorer.texts.h"

namespace lumvo::setup::explorer {

inline constexpr EFI_GUID FileExplorerFormsGuid = "FE561596-E6BF-41A6-8376-C72B719874D0"_guid;

// A directory, then a name in it; "." and ".." items that a following item makes pointless are taken out.
Result<String> AppendPathComponent(Text directory, Text name);

// Whether a file of that name passes the filter, a text in which its extension must stand, in lower case. A name
// without an extension always passes.
bool PassesFilter(Text name, Text filter);

class FileExplorer final : public FormDriver {
 public:
  // The identity is the GUID of the image's own vendor node, which must differ from its other forms'.
  explicit constexpr FileExplorer(const EFI_GUID& identity)
      : FormDriver(texts, {.list_guid = FileExplorerFormsGuid, .path_guid = identity, .forms_wait_for_reader = true}) {}

  // Says whether the explorer is to close with this file chosen.
  using ChooseHandler = FunctionView<bool(DevicePathView chosen)>;

  // The file that was last chosen, or the one created; nothing if the user left without either. Without a handler
  // the first file chosen closes the explorer.
  Result<std::optional<DevicePath>> PickFileThroughExplorer(Text filter = {},
                                                            std::optional<ChooseHandler> choose = std::nullopt);

 private:
  static constexpr EFI_FORM_ID kListingForm = 0x1000;
  static constexpr EFI_FORM_ID kNewFileForm = 0x2000;
  static constexpr EFI_FORM_ID kNewFolderForm = 0x3000;
  static constexpr uint16_t kListingStart = 0x1000;
  static constexpr uint16_t kListingEnd = 0xFFFF;

  enum QuestionId : EFI_QUESTION_ID {
    kFileNameQuestion = 0x2001,
    kCreateFileQuestion = 0x2002,
    kDiscardFileQuestion = 0x2003,
    kFolderNameQuestion = 0x3001,
    kCreateFolderQuestion = 0x3002,
    kDiscardFolderQuestion = 0x3003,
    kFirstNewFileLink = 0x5000,
    kFirstNewFolderLink = 0x6000,
    kEntryBit = 0x8000,
  };

  // Ids of entries stay below 0x10000, and each page's are new to the browser.
  static constexpr uint16_t kEntryBaseStep = 200;
  static constexpr size_t kEntryIds = 0x8000;

  static constexpr size_t kNameCapacity = 20;
  using PendingName = std::array<CHAR16, kNameCapacity + 1>;

  struct Entry {
    String display;
    String file_name;  // From the volume's root, beginning with '\'.
    DevicePath path;
    EFI_HANDLE device = nullptr;
    File root;  // Only a volume's entry holds its root open.
    bool is_root = false;
    bool is_directory = false;
  };

  // The directory that the menu lists.
  struct OpenDirectory {
    EFI_HANDLE device;
    String file_name;
    File file;
  };

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;

  Result<Vector<Entry>> ListVolumes() const;
  Result<Vector<Entry>> ListDirectory(EFI_HANDLE device, Text file_name, const File& directory) const;
  Result<void> BuildExplorerPage();
  const Entry* SelectExplorerEntry(EFI_QUESTION_ID question) const;
  Result<void> EnterDirectory(const Entry& entry);
  void ChooseFile(const Entry& entry, EFI_BROWSER_ACTION_REQUEST& request);
  Result<void> KeepPendingName(PendingName& name, EFI_STRING_ID typed) const;
  Result<void> CreateFileOrFolder(PendingName& name, bool is_file);

  Text filter_;
  std::optional<ChooseHandler> choose_;
  std::optional<DevicePath> result_;

  Vector<Entry> menu_;
  std::optional<OpenDirectory> directory_;  // None while the menu lists the volumes.
  uint16_t entry_base_ = 0;
  EFI_QUESTION_ID next_new_file_link_ = kFirstNewFileLink;
  EFI_QUESTION_ID next_new_folder_link_ = kFirstNewFolderLink;
  PendingName new_file_name_{};
  PendingName new_folder_name_{};
  LabelSection listing_{{FileExplorerFormsGuid, kListingForm, kListingStart, kListingEnd}};
};

}  // namespace lumvo::setup::explorer
