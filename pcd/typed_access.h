// Picks the member of the PPI or protocol that suits a token's type.
#pragma once

#include "base/memory/bytes.h"
#include "uefi/lumvo/pcd.h"
#include "uefi/lumvo/pcd_tokens.h"

namespace lumvo::pcd {

template <class T>
T GetToken(const PcdServices& services, const PcdToken<T>& token) {
  if constexpr (std::is_same_v<T, bool>) {
    return services.GetBool(token.number) != 0;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return services.Get8(token.number);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return services.Get16(token.number);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return services.Get32(token.number);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return services.Get64(token.number);
  } else {
    const void* value = services.GetPtr(token.number);
    return value == nullptr ? T{} : Load<T>(BytesAt(value, sizeof(T)));
  }
}

template <class T>
EFI_STATUS SetToken(const PcdServices& services, const PcdToken<T>& token, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return services.SetBool(token.number, value);
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return services.Set8(token.number, value);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return services.Set16(token.number, value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return services.Set32(token.number, value);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return services.Set64(token.number, value);
  } else {
    size_t size = sizeof(T);
    return services.SetPtr(token.number, &size, &value);
  }
}

}  // namespace lumvo::pcd
