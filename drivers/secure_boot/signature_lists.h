// Signature lists as the key pages show and change them: a walk that stops at the first malformed list, the seven
// types that the pages know, the lists that enrolment builds, and the rewrites behind deleting an entry or a list.
// A variable whose lists do not all hold together is shown up to the bad one, and never rewritten.
#pragma once

#include <optional>
#include <span>

#include "base/containers/buffer.h"
#include "base/containers/vector.h"
#include "uefi/signature_lists.h"

namespace lumvo::drivers::secure_boot {

inline constexpr size_t kOwnerSize = sizeof(EFI_SIGNATURE_DATA);

// A type that the pages name, with the size of the data that they show of an entry.
struct KnownSignatureType {
  EFI_GUID guid;
  size_t data_size;      // 0 for the entry's own size.
  bool revocation_time;  // A time of revocation follows the digest.
  bool certificate;      // The data is an X.509 certificate or an RSA key, named by its common name.
};

// In the order of their texts.
inline constexpr KnownSignatureType kKnownSignatureTypes[] = {
    {EFI_CERT_RSA2048_GUID, 0, false, true},      {EFI_CERT_X509_GUID, 0, false, true},
    {EFI_CERT_SHA1_GUID, 20, false, false},       {EFI_CERT_SHA256_GUID, 32, false, false},
    {EFI_CERT_X509_SHA256_GUID, 32, true, false}, {EFI_CERT_X509_SHA384_GUID, 48, true, false},
    {EFI_CERT_X509_SHA512_GUID, 64, true, false},
};

// Its index in kKnownSignatureTypes.
std::optional<size_t> KnownTypeIndex(const EFI_GUID& type);

// One list as it lies in the variable.
struct ShownList {
  size_t Count() const { return entries.size() / entry_size; }
  Bytes Entry(size_t index) const { return entries.subspan(index * entry_size, entry_size); }
  EFI_GUID Owner(size_t index) const { return Load<EFI_GUID>(Entry(index)); }
  Bytes Data(size_t index) const { return Entry(index).subspan(kOwnerSize); }

  EFI_GUID type;
  Bytes whole;   // Its header, its type's header and its entries.
  Bytes header;  // The type's header.
  size_t entry_size;
  Bytes entries;
};

struct ShownLists {
  Vector<ShownList> lists;
  bool complete;  // Whether the lists fill the bytes; if not, the walk stopped at a malformed one.
};

// A list holds together when its sizes stay inside the bytes and inside each other, its entries fill it exactly and
// each holds an owner and, for a known type, the data of that type.
Result<ShownLists> WalkSignatureLists(Bytes lists);

// A list of one entry, with no type header.
Result<Buffer> BuildSignatureList(const EFI_GUID& type, const EFI_GUID& owner, Bytes data);

// The lists without the entry at that running index, which counts only the entries of lists whose type counts; a list
// left without entries goes too. EFI_NOT_FOUND when no entry has the index, EFI_VOLUME_CORRUPTED for malformed lists.
Result<Buffer> WithoutEntry(Bytes lists, size_t index, bool (*counts)(const EFI_GUID& type));

enum class ListDeletion : uint8_t { kAllLists = 0, kWholeList = 1, kCheckedData = 2 };

// The lists without all of them, the chosen one, or the chosen one's checked entries (one flag per entry; the list
// goes when all are checked). EFI_VOLUME_CORRUPTED for malformed lists, EFI_NOT_FOUND for a list that is not there.
Result<Buffer> WithoutListsOrData(Bytes lists, size_t list_index, ListDeletion mode, std::span<const uint8_t> checked);

// The lists with the entry added to the first list of its type and size, or in a new list behind them all.
// EFI_VOLUME_CORRUPTED for malformed lists.
Result<Buffer> WithEntryOfType(Bytes lists, const EFI_GUID& type, Bytes entry);

}  // namespace lumvo::drivers::secure_boot
