// The entry of BootSetupApp.
#include "base/image/image.h"
#include "setup/app/setup_app.h"

EFI_STATUS lumvo::Main() { return setup::app::BootSetupAppMain(); }
