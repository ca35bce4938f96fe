// Walks and rewrites signature lists without trusting a size that it has not checked.
#include "drivers/secure_boot/signature_lists.h"

#include <algorithm>

#include "base/memory/byte_reader.h"

namespace lumvo::drivers::secure_boot {
namespace {

constexpr EFI_STATUS kMalformed = EFI_VOLUME_CORRUPTED;

Result<ShownList> ReadList(ByteReader& reader) {
  const auto header = TRY(reader.Peek<EFI_SIGNATURE_LIST>());
  if (header.SignatureListSize < sizeof(header) + uint64_t{header.SignatureHeaderSize}) return kMalformed;
  const Bytes whole = TRY(reader.Take(header.SignatureListSize));
  const Bytes type_header = whole.subspan(sizeof(header), header.SignatureHeaderSize);
  const Bytes entries = whole.subspan(sizeof(header) + header.SignatureHeaderSize);
  size_t smallest = kOwnerSize;
  if (const auto known = KnownTypeIndex(header.SignatureType)) {
    smallest += std::max<size_t>(
        kKnownSignatureTypes[*known].data_size + (kKnownSignatureTypes[*known].revocation_time ? sizeof(EFI_TIME) : 0),
        1);
  }
  if (header.SignatureSize < smallest || entries.size() % header.SignatureSize != 0) return kMalformed;
  return ShownList{header.SignatureType, whole, type_header, header.SignatureSize, entries};
}

// The lists, or a failure when any is malformed: what is rewritten must hold together whole.
Result<Vector<ShownList>> WholeLists(Bytes lists) {
  ShownLists walked = TRY(WalkSignatureLists(lists));
  if (!walked.complete) return kMalformed;
  return std::move(walked.lists);
}

// A list's header with its new size, its type's header, and the entries that the test keeps.
void WriteListKeeping(BufferBuilder& builder, const ShownList& list, auto keeps) {
  size_t kept = 0;
  for (size_t index = 0; index < list.Count(); ++index) kept += keeps(index) ? 1 : 0;
  if (kept == 0) return;
  auto header = Load<EFI_SIGNATURE_LIST>(list.whole);
  header.SignatureListSize = static_cast<uint32_t>(sizeof(header) + list.header.size() + kept * list.entry_size);
  builder.Write(header).WriteBytes(list.header);
  for (size_t index = 0; index < list.Count(); ++index) {
    if (keeps(index)) builder.WriteBytes(list.Entry(index));
  }
}

}  // namespace

std::optional<size_t> KnownTypeIndex(const EFI_GUID& type) {
  const auto* found = std::ranges::find(kKnownSignatureTypes, type, &KnownSignatureType::guid);
  if (found == std::end(kKnownSignatureTypes)) return std::nullopt;
  return static_cast<size_t>(found - std::begin(kKnownSignatureTypes));
}

Result<ShownLists> WalkSignatureLists(Bytes lists) {
  ShownLists walked{{}, true};
  ByteReader reader(lists, kMalformed);
  while (!reader.AtEnd()) {
    auto list = ReadList(reader);
    if (!list) {
      walked.complete = false;
      break;
    }
    TRY(walked.lists.Append(*list));
  }
  return walked;
}

Result<Buffer> BuildSignatureList(const EFI_GUID& type, const EFI_GUID& owner, Bytes data) {
  const size_t entry_size = kOwnerSize + data.size();
  if (entry_size > UINT32_MAX - sizeof(EFI_SIGNATURE_LIST)) return EFI_INVALID_PARAMETER;
  const EFI_SIGNATURE_LIST header{.SignatureType = type,
                                  .SignatureListSize = static_cast<uint32_t>(sizeof(EFI_SIGNATURE_LIST) + entry_size),
                                  .SignatureHeaderSize = 0,
                                  .SignatureSize = static_cast<uint32_t>(entry_size)};
  return BufferBuilder().Write(header).Write(owner).WriteBytes(data).Finish();
}

Result<Buffer> WithoutEntry(Bytes lists, size_t index, bool (*counts)(const EFI_GUID& type)) {
  const Vector<ShownList> walked = TRY(WholeLists(lists));
  BufferBuilder builder;
  size_t running = 0;
  bool removed = false;
  for (const ShownList& list : walked) {
    if (!counts(list.type)) {
      WriteListKeeping(builder, list, [](size_t) { return true; });
      continue;
    }
    const size_t first = running;
    running += list.Count();
    const bool holds = index >= first && index < running;
    removed = removed || holds;
    WriteListKeeping(builder, list, [&](size_t entry) { return !holds || first + entry != index; });
  }
  if (!removed) return EFI_NOT_FOUND;
  return builder.Finish();
}

Result<Buffer> WithoutListsOrData(Bytes lists, size_t list_index, ListDeletion mode, std::span<const uint8_t> checked) {
  const Vector<ShownList> walked = TRY(WholeLists(lists));
  if (mode == ListDeletion::kAllLists) return Buffer();
  if (list_index >= walked.size()) return EFI_NOT_FOUND;
  BufferBuilder builder;
  for (size_t index = 0; index < walked.size(); ++index) {
    const ShownList& list = walked[index];
    if (index != list_index) {
      builder.WriteBytes(list.whole);
    } else if (mode == ListDeletion::kCheckedData) {
      WriteListKeeping(builder, list, [&](size_t entry) { return entry >= checked.size() || checked[entry] == 0; });
    }
  }
  return builder.Finish();
}

Result<Buffer> WithEntryOfType(Bytes lists, const EFI_GUID& type, Bytes entry) {
  const Vector<ShownList> walked = TRY(WholeLists(lists));
  if (entry.size() > UINT32_MAX - lists.size() - sizeof(EFI_SIGNATURE_LIST)) return EFI_INVALID_PARAMETER;
  const auto* same = std::ranges::find_if(
      walked, [&](const ShownList& list) { return list.type == type && list.entry_size == entry.size(); });
  BufferBuilder builder;
  for (const ShownList& list : walked) {
    if (&list != same) {
      builder.WriteBytes(list.whole);
      continue;
    }
    auto header = Load<EFI_SIGNATURE_LIST>(list.whole);
    header.SignatureListSize += static_cast<uint32_t>(entry.size());
    builder.Write(header).WriteBytes(list.whole.subspan(sizeof(header))).WriteBytes(entry);
  }
  if (same == walked.end()) {
    builder.Write(
        EFI_SIGNATURE_LIST{.SignatureType = type,
                           .SignatureListSize = static_cast<uint32_t>(sizeof(EFI_SIGNATURE_LIST) + entry.size()),
                           .SignatureHeaderSize = 0,
                           .SignatureSize = static_cast<uint32_t>(entry.size())});
    builder.WriteBytes(entry);
  }
  return builder.Finish();
}

}  // namespace lumvo::drivers::secure_boot
