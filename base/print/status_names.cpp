// Records of fixed size rather than pointers, so that the tables need no relocations.
#include "base/print/status_names.h"

namespace lumvo::inline base {
namespace {

// From 0.
constexpr char kWarningNames[][25] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// From 1.
constexpr char kErrorNames[][21] = {
    "Load Error",           "Invalid Parameter",  "Unsupported",
    "Bad Buffer Size",      "Buffer Too Small",   "Not Ready",
    "Device Error",         "Write Protected",    "Out of Resources",
    "Volume Corrupt",       "Volume Full",        "No Media",
    "Media changed",        "Not Found",          "Access Denied",
    "No Response",          "No mapping",         "Time out",
    "Not started",          "Already started",    "Aborted",
    "ICMP Error",           "TFTP Error",         "Protocol Error",
    "Incompatible Version", "Security Violation", "CRC Error",
    "End of Media",         "Reserved (29)",      "Reserved (30)",
    "End of File",          "Invalid Language",   "Compromised Data",
};

}  // namespace

AsciiText StatusName(EFI_STATUS status) {
  const uint64_t number = StatusNumber(status);
  if (!EFI_ERROR(status)) return number < std::size(kWarningNames) ? kWarningNames[number] : "";
  return number - 1 < std::size(kErrorNames) ? kErrorNames[number - 1] : "";
}

}  // namespace lumvo::inline base
