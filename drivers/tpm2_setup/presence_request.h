// Leaves the page's physical-presence request in the area that the host names, for the firmware's next boot.
#pragma once

#include <optional>

#include "base/tpm/presence_area.h"

namespace lumvo::drivers::tpm2_setup {

// What SubmitPpiRequest answers.
enum PpiSubmitResult : uint32_t { kPpiStored = 0, kPpiNotImplemented = 1, kPpiNoArea = 2 };

class PresenceRequests {
 public:
  // The area is looked up at the first request and kept; one that is missing or lies where memory is refuses.
  uint32_t SubmitPpiRequest(uint32_t operation, uint32_t parameter);

 private:
  Result<tpm::PresenceArea> FindArea();

  std::optional<tpm::PresenceArea> area_;
};

}  // namespace lumvo::drivers::tpm2_setup
