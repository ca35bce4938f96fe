// Raises #UD, with a value in R12 for the dump to show.
#include "base/image/image.h"

IMAGE_ENTRY void ImageEntry() { asm volatile("movabs $0x0123456789ABCDEF, %%r12; ud2" : : : "r12"); }
