// How a PEI module reads and writes the configuration database.
#pragma once

#include "pcd/typed_access.h"
#include "pei/lib/services.h"

namespace lumvo::pei::inline lib {

// The PPI is installed before any other module runs. Without it, reads give 0 and writes do nothing.
inline const PcdAccessPpi* FindPcdAccessPpi() { return CallLocatePpi<PcdAccessPpi>(); }

template <class T>
T LoadPcd(const PcdToken<T>& token) {
  const PcdAccessPpi* services = FindPcdAccessPpi();
  return services == nullptr ? T{} : pcd::GetToken(*services, token);
}

// Says whether the value was stored.
template <class T>
bool StorePcd(const PcdToken<T>& token, std::type_identity_t<T> value) {
  const PcdAccessPpi* services = FindPcdAccessPpi();
  return services != nullptr && !EFI_ERROR(pcd::SetToken(*services, token, value));
}

inline uint64_t ReadEncryptionMaskPcd() { return LoadPcd(kPcdEncryptionMask); }

}  // namespace lumvo::pei::inline lib
