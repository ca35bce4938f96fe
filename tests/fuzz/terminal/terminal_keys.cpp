// The key decoder: no byte gives more keys than the queue keeps room for, and every key is something.
#include "firmware_core/devices/terminal/key_decoder.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace firmware_core::devices::terminal;

FUZZ(input) {
  for (const Dialect dialect : {Dialect::kVt100Plus, Dialect::kUtf8}) {
    KeyDecoder decoder;
    for (const uint8_t byte : input) {
      size_t keys = 0;
      decoder.Feed(byte, dialect, [&keys](const EFI_KEY_DATA& key) {
        Require(++keys <= KeyDecoder::kMostKeysAtOnce && (key.Key.ScanCode == 0) != (key.Key.UnicodeChar == 0));
      });
    }
  }
}

}  // namespace lumvo::tests
