// The built-in parts that touch no hardware, and so run in a hosted machine too.
#pragma once

namespace lumvo::firmware_core::parts {

void InstallPortableParts();

}  // namespace lumvo::firmware_core::parts
