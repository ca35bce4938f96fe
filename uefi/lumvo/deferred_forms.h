// Lets a form driver leave out of its package list what only a reader of the list needs, until someone first reads it:
// the database asks each list's driver before it lists the lists or exports them all, and a list's driver before it
// exports that list, which is how every reader comes to a list. A driver that reads its own list while it completes
// it is not asked again.
#pragma once

#include "uefi/types.h"

struct DeferredFormsProtocol {
  static constexpr EFI_GUID kGuid = "CFF45647-DE05-419F-B666-A061ACED8A27"_guid;

  // Brings the driver's list up to date; quick once it is. A failure leaves the list as it was, to be asked again.
  EFI_STATUS (*Complete)(DeferredFormsProtocol* self);
};
