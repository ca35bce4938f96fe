// The class GUIDs by which a form set asks for a place in the setup screens.
#pragma once

#include "uefi/types.h"

// Linked from the front page.
inline constexpr EFI_GUID FrontPageMenuClassGuid = "E58809F8-FBC1-48E2-883A-A30FDC4B441E"_guid;
// Linked from the main page of the boot maintenance manager.
inline constexpr EFI_GUID BootMaintenanceMenuClassGuid = "B2DEDC91-D59F-48D2-898A-12490C74A4E0"_guid;
// Shown before a boot, when a controller must be configured first.
inline constexpr EFI_GUID DriverHealthFormsGuid = "4296D9F4-F6FC-4DDE-8685-8CE2D79D90F0"_guid;
