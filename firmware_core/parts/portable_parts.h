// The built-in parts that touch no hardware, and so run in a hosted machine too.
#pragma once

namespace lumvo::firmware_core::parts {

// Before the first driver is dispatched, a priori or not.
void InstallFirstParts();

// After the drivers that are dispatched a priori.
void InstallPortableParts();

}  // namespace lumvo::firmware_core::parts
