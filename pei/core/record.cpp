// The way from a module's services pointer to the core's record.
#include "pei/core/record.h"

namespace lumvo::pei::core {

PeiFoundationRecord& PeiFoundationRecord::From(const EFI_PEI_SERVICES** services) {
  auto* record = PointerAt<PeiFoundationRecord>(AddressOf(services) - sizeof(signature));
  if (record->signature != kSignature) StopMachine();
  return *record;
}

PeiFoundationRecord& PeiFoundationRecord::Current() { return From(FetchPeiServices()); }

void PeiFoundationRecord::Publish() {
  services = &table;
  IdtServicesSlot() = &services;
}

}  // namespace lumvo::pei::core
