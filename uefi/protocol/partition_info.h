// Partition Information: the entry of the partition table that a partition's handle stands for.
#pragma once

#include "uefi/industry/partition_tables.h"

struct [[gnu::packed]] EFI_PARTITION_INFO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "8CF2F62C-BC9B-4821-808D-EC9EC421A1A0"_guid;

  uint32_t Revision;
  uint32_t Type;   // 0 other, 1 MBR, 2 GPT.
  uint8_t System;  // 1 for an EFI system partition.
  uint8_t Reserved[7];
  union {
    MBR_PARTITION_RECORD Mbr;
    EFI_PARTITION_ENTRY Gpt;
  } Info;
};
static_assert(sizeof(EFI_PARTITION_INFO_PROTOCOL) == 144);
