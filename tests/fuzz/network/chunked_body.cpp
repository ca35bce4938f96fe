// Chunked bodies of any bytes, fed whole and a byte at a time: both give the same data and the same end.
#include <string>

#include "base/text/text.h"
#include "network/http_boot/body_decoder.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using network::http_boot::BodyDecoder;

// One decoder takes the input in a single Feed, the other in one-byte spans. Each lambda appends
// its runs to a string, so the two may cut their runs differently as long as the joined bytes
// agree.
FUZZ(input) {
  std::string whole, single;
  BodyDecoder at_once(true), bytewise(true);
  const auto status_at_once = at_once
                                  .Feed(input,
                                        [&](Bytes run) -> Result<void> {
                                          whole.append(AsAscii(run));
                                          return {};
                                        })
                                  .Status();
  EFI_STATUS status_bytewise = EFI_SUCCESS;
  // The first status other than EFI_SUCCESS ends the loop and is the one compared. Empty input
  // never enters it, so feeding an empty span at once must succeed too.
  for (size_t index = 0; index < input.size() && status_bytewise == EFI_SUCCESS; ++index) {
    status_bytewise = bytewise
                          .Feed(input.subspan(index, 1),
                                [&](Bytes run) -> Result<void> {
                                  single.append(AsAscii(run));
                                  return {};
                                })
                          .Status();
  }
  Require(status_at_once == status_bytewise && whole == single);
  // Parsed() has to equal the bytes handed to the callback, so chunk framing must not count
  // towards it.
  Require(at_once.Complete() == bytewise.Complete() && at_once.Parsed() == whole.size());
}

}  // namespace lumvo::tests
