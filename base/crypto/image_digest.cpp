// Feeds an image's Authenticode ranges into one digest.
#include "base/crypto/image_digest.h"

#include "base/containers/buffer.h"
#include "base/containers/vector.h"

namespace lumvo::inline base::crypto {

Result<void> DigestPeImage(const CertHashAlgorithm& algorithm, const AuthenticodeImage& image, MutableBytes digest) {
  if (!algorithm.CanHash()) return EFI_UNSUPPORTED;
  if (digest.size() < algorithm.digest_size) return EFI_BUFFER_TOO_SMALL;
  auto scratch = TRY(Vector<uint64_t>::ForOverwrite(image.SectionCount()));
  Buffer state = TRY(Buffer::OfSize(algorithm.state_size()));
  TRY(algorithm.start(state));
  TRY(FeedAuthenticodeRanges(image, scratch, [&](Bytes range) { return algorithm.feed(state, range); }));
  MemoryZero(digest.first(algorithm.digest_size));
  return algorithm.finish(state, digest);
}

}  // namespace lumvo::inline base::crypto
