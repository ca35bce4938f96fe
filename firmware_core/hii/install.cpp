// Installs the database, string and routing protocols on one handle.
#include "firmware_core/hii/install.h"

#include "base/services/protocol.h"
#include "firmware_core/hii/database.h"
#include "firmware_core/hii/routing.h"
#include "firmware_core/hii/strings.h"

namespace lumvo::firmware_core::hii {

Result<void> Install(EFI_HANDLE image) {
  return InstallForGood(image, {&kDatabaseProtocol, &kStringProtocol, &kRoutingProtocol}).Status();
}

}  // namespace lumvo::firmware_core::hii
