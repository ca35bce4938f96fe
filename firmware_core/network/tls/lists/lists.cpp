// The walk over the authorities' signature lists and the reading of cipher lists.
#include "firmware_core/network/tls/lists/lists.h"

#include <algorithm>

#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::network::tls {
namespace {

// Reads signature lists and cipher codes from raw bytes, checking sizes before use. X509EntriesIn
// takes one list after another through ReadList, and the entries it returns are views into the
// input, which must outlive them. SuitesOf returns pointers into the static suite table.
constexpr size_t kOwnerSize = sizeof(EFI_SIGNATURE_DATA);

// ECDHE with AES-GCM or ChaCha20-Poly1305, for RSA and ECDSA certificates, and the three suites of TLS 1.3.
constexpr CipherSuite kSuites[] = {
    {0x1301, "TLS_AES_128_GCM_SHA256", true},       {0x1302, "TLS_AES_256_GCM_SHA384", true},
    {0x1303, "TLS_CHACHA20_POLY1305_SHA256", true}, {0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256", false},
    {0xC02F, "ECDHE-RSA-AES128-GCM-SHA256", false}, {0xC02C, "ECDHE-ECDSA-AES256-GCM-SHA384", false},
    {0xC030, "ECDHE-RSA-AES256-GCM-SHA384", false}, {0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305", false},
    {0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305", false},
};

struct ListView {
  EFI_GUID type;
  size_t entry_size;
  Bytes entries;
};

Result<ListView> ReadList(ByteReader& reader) {
  const auto header = TRY(reader.Read<EFI_SIGNATURE_LIST>());
  // Without this check the subtraction below would wrap for a size smaller than the header itself.
  if (header.SignatureListSize < sizeof(header)) return EFI_INVALID_PARAMETER;
  ByteReader body(TRY(reader.Take(header.SignatureListSize - sizeof(header))));
  TRY(body.Skip(header.SignatureHeaderSize));
  const size_t entry_size = header.SignatureSize;
  // The first test also rules out zero before the remainder is taken. A list size of 1028 less its
  // 28-byte header leaves 1000 bytes: two entries of 500, but an error for 300.
  if (entry_size <= kOwnerSize || body.AtEnd() || body.Remaining() % entry_size != 0) return EFI_INVALID_PARAMETER;
  return ListView{header.SignatureType, entry_size, body.Rest()};
}

}  // namespace

Vector<Bytes> X509EntriesIn(Bytes lists) {
  Vector<Bytes> entries;
  ByteReader reader(lists);
  while (!reader.AtEnd()) {
    const Result<ListView> list = ReadList(reader);
    // A list with broken sizes gives no reliable start for the next one, so the walk ends and
    // keeps what it has.
    if (!list) break;
    if (list->type != EFI_CERT_X509_GUID) continue;
    for (size_t offset = 0; offset < list->entries.size(); offset += list->entry_size) {
      const Bytes data = list->entries.subspan(offset + kOwnerSize, list->entry_size - kOwnerSize);
      if (!entries.Append(data)) return entries;
    }
  }
  return entries;
}

std::span<const CipherSuite> KnownCipherSuites() { return kSuites; }

Result<Vector<const CipherSuite*>> SuitesOf(Bytes codes) {
  if (codes.empty() || codes.size() % sizeof(uint16_t) != 0) return EFI_INVALID_PARAMETER;
  Vector<const CipherSuite*> suites;
  ByteReader reader(codes);
  while (!reader.AtEnd()) {
    const uint16_t code = TRY(reader.ReadBigEndian<uint16_t>());
    const CipherSuite* suite = std::ranges::find(kSuites, code, &CipherSuite::code);
    // Comparing pointers finds duplicates, as each code has one table row: C0 2F 13 01 C0 2F
    // yields two suites, 0xC02F first.
    if (suite == std::end(kSuites) || suites.Contains(suite)) continue;
    TRY(suites.Append(suite));
  }
  if (suites.empty()) return EFI_UNSUPPORTED;
  return suites;
}

}  // namespace lumvo::firmware_core::network::tls
