// Page-state change requests, as many entries at a time as the GHCB's buffer holds.
#include "pei/lib/page_state.h"

#include "base/machine/page_tables.h"
#include "pei/lib/ghcb.h"

namespace lumvo::pei::inline lib {
namespace {

constexpr uint64_t kLargePageSize = BytesMappedAt(kLevel2MiB);
constexpr uint32_t kSizeMismatch = 6;

struct PageEntry {
  uint64_t progress : 12;
  uint64_t frame : 40;
  uint64_t operation : 4;
  uint64_t large : 1;
  uint64_t reserved : 7;

  uint64_t Address() const { return frame * EFI_PAGE_SIZE; }
};

struct RequestHeader {
  uint16_t current;  // The host moves this past the entries that it has done.
  uint16_t last;
  uint32_t reserved;
};

struct PageStateRequest {
  RequestHeader header;
  std::array<PageEntry, 253> entries;

  std::span<const PageEntry> Entries() const { return std::span(entries).first(header.last + 1); }
};
static_assert(sizeof(PageStateRequest) == sizeof(Ghcb::shared_buffer));

// Moves `address` past the pages that the request names.
PageStateRequest TakeBatch(uint64_t& address, uint64_t end, PageState state, LargePages large_pages) {
  PageStateRequest request{};
  for (uint16_t index = 0; index < request.entries.size() && address < end; ++index) {
    const bool large = large_pages == LargePages::kWhereTheyFit && IsAligned(address, kLargePageSize) &&
                       end - address >= kLargePageSize;
    request.entries[index] = {.frame = address / EFI_PAGE_SIZE, .operation = std::to_underlying(state), .large = large};
    request.header.last = index;
    address += large ? kLargePageSize : EFI_PAGE_SIZE;
  }
  return request;
}

// A page that was in that state already counts as a failure: the host may have put another in its place.
void ValidatePageEntries(std::span<const PageEntry> entries, bool validate) {
  for (const PageEntry& entry : entries) {
    const uint32_t outcome = hardware::Pvalidate(entry.Address(), entry.large, validate);
    if (outcome == 0) continue;
    if (outcome != kSizeMismatch || !entry.large) RequestTermination();
    for (uint64_t offset = 0; offset < kLargePageSize; offset += EFI_PAGE_SIZE) {
      if (hardware::Pvalidate(entry.Address() + offset, false, validate) != 0) RequestTermination();
    }
  }
}

// The host may do a part at a time. What it leaves in the buffer is never used, except to see how far it has come.
void SendRequest(const PageStateRequest& request) {
  GhcbExchange exchange;
  Store(exchange.SharedBuffer(), 0, request);
  for (RequestHeader seen = request.header; seen.current <= request.header.last;) {
    exchange.OfferSharedBuffer();
    if (exchange.Exit(GhcbExitCode::kPageStateChange) || exchange.Peek(GhcbField::kExitInformation2) != 0) {
      RequestTermination();
    }
    const auto now = Load<RequestHeader>(exchange.SharedBuffer());
    if (now.last != seen.last || now.current < seen.current) RequestTermination();
    seen = now;
  }
}

}  // namespace

void ChangePageState(uint64_t base, uint64_t page_count, PageState state, LargePages large_pages) {
  const uint64_t end = base + page_count * EFI_PAGE_SIZE;
  while (base < end) {
    const MaskedInterrupts masked;
    const PageStateRequest request = TakeBatch(base, end, state, large_pages);
    if (state == PageState::kShared) ValidatePageEntries(request.Entries(), false);
    SendRequest(request);
    if (state == PageState::kPrivate) ValidatePageEntries(request.Entries(), true);
  }
}

}  // namespace lumvo::pei::inline lib
