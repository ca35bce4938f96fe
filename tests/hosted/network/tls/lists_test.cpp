// The X.509 entries of the authorities' lists, up to a list that does not hold together, and cipher lists.
#include "firmware_core/network/tls/lists/lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumvo::tests {
namespace {

using firmware_core::network::tls::SuitesOf;
using firmware_core::network::tls::X509EntriesIn;
using Blob = std::vector<uint8_t>;

// Builds signature lists byte by byte, some with sizes that lie, and checks which certificates a
// walk over them yields. List lays out one list with Put32 writing its sizes low byte first, Join
// strings lists together as a variable would hold them, and Entries runs the walk and copies out
// what it finds. Cipher lists are tested apart from these, from raw code bytes.
void Put32(Blob& to, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) to.push_back(static_cast<uint8_t>(value >> shift));
}

// A list of the type with entries of the data given, each behind a zero owner; the sizes may be overridden to lie.
Blob List(const EFI_GUID& type, const std::vector<Blob>& data, uint32_t header_size = 0, int64_t list_size = -1,
          int64_t entry_size = -1) {
  // The fixed header is 28 bytes: a 16-byte type and three 4-byte sizes. A list has one entry
  // size, taken from the first blob, so data must not be empty and its blobs must be equally long.
  // One blob of 4 bytes behind a type header of 4 gives entries of 20 and a list of 28 + 4 + 20 =
  // 52.
  Blob list(reinterpret_cast<const uint8_t*>(&type), reinterpret_cast<const uint8_t*>(&type) + sizeof(type));
  const uint32_t each = static_cast<uint32_t>(entry_size >= 0 ? entry_size : 16 + data.front().size());
  const uint32_t whole =
      static_cast<uint32_t>(list_size >= 0 ? list_size : 28 + header_size + data.size() * (16 + data.front().size()));
  Put32(list, whole);
  Put32(list, header_size);
  Put32(list, each);
  list.insert(list.end(), header_size, 0xEE);
  for (const Blob& one : data) {
    // Owner bytes of 0x11 and type header bytes of 0xEE occur in none of the test data, so either
    // would show up if it slipped into an entry.
    list.insert(list.end(), 16, 0x11);
    list.insert(list.end(), one.begin(), one.end());
  }
  return list;
}

Blob Join(std::initializer_list<Blob> lists) {
  Blob all;
  for (const Blob& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

std::vector<Blob> Entries(const Blob& lists) {
  std::vector<Blob> entries;
  for (const Bytes entry : X509EntriesIn(lists)) entries.emplace_back(entry.begin(), entry.end());
  return entries;
}

TEST(TlsAuthorityLists, X509EntriesComeInOrderAndOtherTypesArePassedOver) {
  const Blob first = {1, 2, 3}, second = {4, 5, 6}, third = {7, 8, 9, 10};
  // The third certificate is longer and so needs a list of its own. Its type header of 4 puts the
  // first entry at offset 32 instead of 28.
  const Blob lists = Join({List(EFI_CERT_X509_GUID, {first, second}), List(EFI_CERT_SHA256_GUID, {Blob(32, 0xAB)}),
                           List(EFI_CERT_X509_GUID, {third}, 4)});
  EXPECT_EQ(Entries(lists), (std::vector<Blob>{first, second, third}));
  EXPECT_TRUE(Entries({}).empty());
}

TEST(TlsAuthorityLists, AListThatDoesNotHoldTogetherEndsTheWalk) {
  const Blob good = List(EFI_CERT_X509_GUID, {{1, 2, 3}});
  const Blob data = {9, 9, 9};
  // An honest list here is 28 + 19 = 47 bytes. An entry size of 18 leaves one byte of the 19 over,
  // and a list size of 28 leaves no room for entries. The header cut at 20 bytes runs on into the
  // next list, so its type header size is read from that list's type.
  const struct {
    const char* name;
    Blob bad;
  } cases[] = {
      {"list size past the end", List(EFI_CERT_X509_GUID, {data}, 0, 1000)},
      {"list size under its header", List(EFI_CERT_X509_GUID, {data}, 0, 20)},
      {"type header past the list", List(EFI_CERT_X509_GUID, {data}, 0x100, 28 + 19)},
      {"entry no longer than its owner", List(EFI_CERT_X509_GUID, {data}, 0, -1, 16)},
      {"entry size of zero", List(EFI_CERT_X509_GUID, {data}, 0, -1, 0)},
      {"entries that do not divide the rest", List(EFI_CERT_X509_GUID, {data}, 0, -1, 18)},
      {"no entry", List(EFI_CERT_X509_GUID, {data}, 0, 28)},
      {"a header cut short", Blob(good.begin(), good.begin() + 20)},
  };
  for (const auto& [name, bad] : cases) {
    SCOPED_TRACE(name);
    // The good list in front must still be delivered and the one behind must not, so a walk that
    // skipped the bad list and went on would give two entries and fail.
    EXPECT_EQ(Entries(Join({good, bad, good})), (std::vector<Blob>{{1, 2, 3}}));
  }
}

TEST(TlsCipherLists, CodesAreReadHighByteFirstOnceEachAndUnknownOnesPassedOver) {
  // 0xC02F comes twice and is kept once, at its first place; 0x002F is passed over. Four codes
  // therefore give two suites, in the order of the list.
  const Blob codes = {0xC0, 0x2F, 0x00, 0x2F, 0x13, 0x01, 0xC0, 0x2F};
  const auto suites = SuitesOf(codes);
  ASSERT_TRUE(suites);
  ASSERT_EQ(suites->size(), 2u);
  EXPECT_EQ((*suites)[0]->code, 0xC02F);
  EXPECT_EQ((*suites)[1]->code, 0x1301);
  EXPECT_TRUE((*suites)[1]->tls13);

  // Empty and odd lengths are malformed. The last case is well formed but names no known suite,
  // which gets a different status.
  const struct {
    Blob codes;
    EFI_STATUS expected;
  } refusals[] = {{{}, EFI_INVALID_PARAMETER},
                  {{0xC0}, EFI_INVALID_PARAMETER},
                  {{0xC0, 0x2F, 0x13}, EFI_INVALID_PARAMETER},
                  {{0x00, 0x2F, 0x00, 0x35}, EFI_UNSUPPORTED}};
  for (const auto& [bad, expected] : refusals) EXPECT_EQ(SuitesOf(bad).Status(), expected) << bad.size();
}

}  // namespace
}  // namespace lumvo::tests
