// Reaching drivers' settings through the configuration routing protocol, and the browser's copy of them.
#pragma once

#include "base/text/string.h"

namespace lumvo::inline base {

// What a configuration header has as a driver's path: empty for a null driver, and for one without a device path.
Bytes ConfigPathOf(EFI_HANDLE driver);

// An empty request asks for the settings of all drivers.
Result<String> ExtractConfiguration(TerminatedText request);
Result<void> RouteConfiguration(TerminatedText configuration);

enum class BrowserExchange { kRead, kWrite };

// The whole of a store as it is being edited. EFI_NOT_FOUND while its form set is not open.
Result<void> ExchangeBrowserData(BrowserExchange direction, const EFI_GUID& guid, TerminatedText name,
                                 MutableBytes settings);

}  // namespace lumvo::inline base
