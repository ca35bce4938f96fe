// The DHCPv4 message and the walk of its options: every option that the walk gives lies inside the message, the count
// and the search agree with the walk, and an accepted message is written back to the same bytes.
#include "base/net/dhcp_message.h"

#include <vector>

#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  ByteReader reader(input);
  const auto message = Dhcp4Message::Parse(reader);
  if (!message) {
    Require(reader.Position() == 0);
    return;
  }
  std::vector<uint8_t> written(input.size());
  ByteWriter writer(written);
  Require(message->Write(writer).has_value() && BytesEqual(*writer.Finish(), input));

  const auto inside = [&](Bytes bytes) {
    return bytes.data() >= input.data() && bytes.data() + bytes.size() <= input.data() + input.size();
  };
  Dhcp4Options options(*message);
  size_t count = 0;
  bool seen[256] = {};
  Result<std::optional<Dhcp4Option>> option = options.Next();
  for (; option && *option; option = options.Next()) {
    const Dhcp4Option& found = **option;
    Require(inside(found.bytes) && found.Data().size() == found.bytes[1]);
    Require(found.Code() != kDhcp4OptionPad && found.Code() != kDhcp4OptionEnd);
    if (!seen[found.Code()]) {
      const auto first = FindDhcp4Option(*message, found.Code());
      Require(first && *first && (*first)->bytes.data() == found.bytes.data());
      seen[found.Code()] = true;
    }
    ++count;
  }
  const auto counted = CountDhcp4Options(*message);
  Require(option.has_value() == counted.has_value());
  if (counted) Require(*counted == count);
}

}  // namespace lumvo::tests
