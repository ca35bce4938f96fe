// How a DXE image reads and writes the configuration database.
#pragma once

#include "pcd/typed_access.h"

namespace lumvo::pcd {

// Null while ConfigDatabaseService is not there. Reads then give 0 and writes do nothing.
const Pcd* FindPcdInterface();

template <class T>
T ReadPcd(const PcdToken<T>& token) {
  const Pcd* services = FindPcdInterface();
  return services == nullptr ? T{} : GetToken(*services, token);
}

// Says whether the value was stored.
template <class T>
bool WritePcd(const PcdToken<T>& token, const std::type_identity_t<T>& value) {
  const Pcd* services = FindPcdInterface();
  return services != nullptr && !EFI_ERROR(SetToken(*services, token, value));
}

}  // namespace lumvo::pcd
