// Lays out a database image from token definitions.
#pragma once

#include <string>
#include <vector>

#include "base/memory/bytes.h"
#include "pcd/image_format.h"
#include "uefi/lumvo/pcd_tokens.h"

namespace lumvo::tools::pcd {

struct TokenDefinition {
  enum class Type { kBoolean, kNumber, kBuffer };

  template <class T>
  static TokenDefinition Of(const PcdToken<T>& token) {
    const Bytes initial = BytesOf(token.initial);
    return {.number = token.number,
            .name = token.name,
            .type = std::is_same_v<T, bool> ? Type::kBoolean
                    : std::is_integral_v<T> ? Type::kNumber
                                            : Type::kBuffer,
            .initial = {initial.begin(), initial.end()},
            .backing = token.backing,
            .extended_number = token.extended_number};
  }

  size_t number = 0;
  std::string name = "Unused";
  Type type = Type::kNumber;
  std::vector<uint8_t> initial{0};
  PcdBacking backing{};
  uint32_t extended_number = 0;
  EFI_GUID space = kPcdExtendedTokenSpace;
};

// The image of tokens `first` to `last`, of which the extended ones must come last. Numbers without a definition
// become fillers.
std::vector<uint8_t> BuildImage(const std::vector<TokenDefinition>& definitions, size_t first, size_t last);

// The two images of the tokens in uefi/lumvo/pcd_tokens.h.
std::vector<uint8_t> BuildPeiImage();
std::vector<uint8_t> BuildDxeImage();

}  // namespace lumvo::tools::pcd
