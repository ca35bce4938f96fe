// Finds the service.
#include "pcd/client.h"

#include "base/services/protocol.h"

namespace lumvo::pcd {

const Pcd* FindPcdInterface() { return FindProtocolInterface<Pcd>(); }

}  // namespace lumvo::pcd
