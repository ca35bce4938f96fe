// What the applications that the tests and benchmarks start read from their command line: the words behind the
// image's own name, and the ports and IPv4 addresses among them.
#pragma once

#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::tests {

inline Vector<Text> ImageArguments() {
  Vector<Text> words;
  const auto image = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle());
  if (!image || (*image)->LoadOptions == nullptr) return words;
  Text line =
      BoundedText(static_cast<const CHAR16*>((*image)->LoadOptions), (*image)->LoadOptionsSize / sizeof(CHAR16));
  while (!line.empty()) {
    const Text word = TakeField(line, u' ');
    if (!word.empty() && word.front() != 0) Ignore(words.Append(word));
  }
  if (!words.empty()) words.Erase(0);
  return words;
}

// In host order.
inline Result<uint32_t> ParseArgumentIpv4(Text text) { return Ipv4ToHost(TRY(ParseWideIpv4(text))); }

inline Result<uint16_t> ParseArgumentPort(Text text) {
  const uint64_t port = TRY(ParseDecimalUint64(text).Checked());
  if (port == 0 || port > UINT16_MAX) return EFI_INVALID_PARAMETER;
  return static_cast<uint16_t>(port);
}

}  // namespace lumvo::tests
