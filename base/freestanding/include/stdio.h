// What libc++'s character traits and algorithms name of stdio.h.
#pragma once

#define EOF (-1)

extern "C" int remove(const char* path);
