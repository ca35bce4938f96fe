// The conversion state that libc++'s character traits name.
#pragma once

struct mbstate_t {
  int state;
};
