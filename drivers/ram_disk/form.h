// The RAM disk page: creating a disk of a size or from a file, listing the disks, and removing chosen ones.
#pragma once

#include "base/hii/form_driver.h"
#include "base/hii/label_section.h"
#include "drivers/ram_disk/ram_disk.h"
#include "drivers/ram_disk/ram_disk.texts.h"
#include "setup/explorer/explorer.h"

namespace lumvo::drivers::ram_disk {

inline constexpr EFI_GUID RamDiskFormsGuid = "2A46715F-3581-4A55-8E73-2B769AAA30C5"_guid;

enum class DiskMemory : uint8_t { kBootServicesData = 0, kReserved = 1 };

class RamDiskForm final : public FormDriver {
 public:
  constexpr RamDiskForm(RamDiskList& disks, setup::explorer::FileExplorer& explorer)
      : FormDriver(texts,
                   {.list_guid = RamDiskFormsGuid, .path_guid = RamDiskFormsGuid, .forms_wait_for_reader = true}),
        disks_(disks),
        explorer_(explorer) {}

  // A disk that the driver owns: zeroed, or filled from the file.
  Result<void> CreateFormRamDisk(uint64_t raw_size, const File* file, DiskMemory memory);

 private:
  static constexpr EFI_FORM_ID kMainForm = 0x1000;
  static constexpr EFI_FORM_ID kRawForm = 0x2000;
  static constexpr uint16_t kListStart = 0x1003;
  static constexpr uint16_t kListEnd = 0x1004;
  static constexpr uint64_t kDefaultSize = 0x1000;

  // Named apart from the texts, which would otherwise be hidden in here.
  enum QuestionId : EFI_QUESTION_ID {
    kCreateRawQuestion = 1,
    kCreateFromFileQuestion = 0x1001,
    kRemoveSelectedQuestion = 0x1002,
    kFirstDiskQuestion = 0x1100,
    kLastDiskQuestion = 0x1FFF,
    kSizeQuestion = 0x2001,
    kCreateAndExitQuestion = 0x2002,
    kDiscardAndExitQuestion = 0x2003,
    kMemoryTypeQuestion = 0x2004,
  };

  void BuildForms(IfrOpcodeStream& forms) override;
  Result<void> OnQuestion(QuestionEvent event) override;
  Result<void> OnChanged(QuestionEvent event);

  Result<void> ListRamDisksInForm();
  void CreateFromChosenFile();
  void RemoveCheckedDisks();

  RamDiskList& disks_;
  setup::explorer::FileExplorer& explorer_;
  uint64_t raw_size_ = kDefaultSize;
  DiskMemory memory_ = DiskMemory::kBootServicesData;
  LabelSection list_{{RamDiskFormsGuid, kMainForm, kListStart, kListEnd}};
};

}  // namespace lumvo::drivers::ram_disk
