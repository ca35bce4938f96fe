// While no machine runs, a hosted program's system table offers only a pool, on the C heap. That is enough for
// containers and strings, and lets the sanitizers see every buffer.
#pragma once

#include <cstddef>

namespace lumvo::tests {

// Makes the nth pool allocation from now fail, counting from 1, while this lives.
class FailingAllocation {
 public:
  explicit FailingAllocation(size_t nth);
  ~FailingAllocation();

  bool Happened() const;
};

// The number of pool buffers allocated and not yet freed: a test that compares it before and after finds a leak at its
// place.
size_t PoolBuffersInUse();

}  // namespace lumvo::tests
