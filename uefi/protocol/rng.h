// The random number generator protocol, and the algorithms by which a caller may ask for its bytes.
#pragma once

#include "uefi/types.h"

using EFI_RNG_ALGORITHM = EFI_GUID;

inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_SP800_90_HASH_256_GUID =
    "A7AF67CB-603B-4D42-BA21-70BFB6293F96"_guid;
inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_SP800_90_HMAC_256_GUID =
    "C5149B43-AE85-4F53-9982-B94335D3A9E7"_guid;
inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_SP800_90_CTR_256_GUID =
    "44F0DE6E-4D8C-4045-A8C7-4DD168856B9E"_guid;
inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_X9_31_3DES_GUID = "63C4785A-CA34-4012-A3C8-0B6A324F5546"_guid;
inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_X9_31_AES_GUID = "ACD03321-777E-4D3D-B1C8-20CFD88820C9"_guid;
inline constexpr EFI_RNG_ALGORITHM EFI_RNG_ALGORITHM_RAW = "E43176D7-B6E8-4827-B784-7FFDC4B68561"_guid;

struct EFI_RNG_PROTOCOL {
  static constexpr EFI_GUID kGuid = "3152BCA5-EADE-433D-862E-C01CDC291F44"_guid;

  // The size is in bytes, of a list of EFI_RNG_ALGORITHM.
  EFI_STATUS (*GetInfo)(EFI_RNG_PROTOCOL* self, size_t* algorithm_list_size, EFI_RNG_ALGORITHM* algorithm_list);
  // A null algorithm asks for the generator's default.
  EFI_STATUS (*GetRNG)(EFI_RNG_PROTOCOL* self, const EFI_RNG_ALGORITHM* algorithm, size_t value_length, uint8_t* value);
};
static_assert(sizeof(EFI_RNG_PROTOCOL) == 16);
