// The authorities' signature lists and a cipher list, read as the TLS driver reads its settings: whatever the bytes,
// every entry lies inside them and is longer than nothing, and a read cipher list names known suites once each.
#include "firmware_core/network/tls/lists/lists.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  for (const Bytes entry : firmware_core::network::tls::X509EntriesIn(input)) {
    Require(!entry.empty() && entry.data() >= input.data() &&
            entry.data() + entry.size() <= input.data() + input.size());
  }
  const auto suites = firmware_core::network::tls::SuitesOf(input);
  if (!suites) return;
  Require(!suites->empty() && suites->size() <= input.size() / 2);
  for (size_t index = 0; index < suites->size(); ++index) {
    for (size_t other = 0; other < index; ++other) Require((*suites)[index] != (*suites)[other]);
  }
}

}  // namespace lumvo::tests
