// Asks the drivers how their controllers are, and what they call them.
#pragma once

#include "base/text/string.h"
#include "uefi/protocol/driver_health.h"

namespace lumvo::boot {

struct DriverHealthRecord {
  Result<void> Repair(EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify) const {
    return health->Repair(health, controller, child, notify);
  }

  EFI_DRIVER_HEALTH_PROTOCOL* health = nullptr;
  EFI_HANDLE driver = nullptr;
  EFI_HANDLE controller = nullptr;  // Null for the driver as a whole.
  EFI_HANDLE child = nullptr;
  Vector<EFI_DRIVER_HEALTH_HII_MESSAGE> messages;  // Without the one that ends the list.
  EFI_HII_HANDLE forms = nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
};

// Without a controller, the state of all that the driver manages.
Result<DriverHealthRecord> QueryDriverHealth(EFI_HANDLE driver, EFI_HANDLE controller = nullptr,
                                             EFI_HANDLE child = nullptr);

// One record for a driver that is healthy; for any other, one for each of its controllers and their children.
Result<Vector<DriverHealthRecord>> CollectDriverHealthRecords();

// The name that the driver gives the record's child or else its controller; failing that, the text of its path.
Result<String> DriverDisplayName(const DriverHealthRecord& record);

}  // namespace lumvo::boot
