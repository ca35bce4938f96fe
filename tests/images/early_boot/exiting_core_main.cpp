// Stands in for the DXE core, to time the way there.
#include "tests/images/early_boot/report.h"

IMAGE_ENTRY void ImageEntry() { lumvo::tests::EndQemu(); }
