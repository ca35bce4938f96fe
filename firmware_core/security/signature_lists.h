// Signature lists as the key variables hold them: a checked walk, the rules of each key variable, and appending that
// drops what is already there. Nothing here trusts a size that it has not checked.
#pragma once

#include "base/containers/vector.h"
#include "base/crypto/service/crypto_service.h"
#include "uefi/signature_lists.h"

namespace lumvo::firmware_core::security {

// The five variables whose writes are signed.
enum class KeyVariable : uint8_t { kPk, kKek, kDb, kDbx, kDbt };

// One list of a walk: its type, its type's header, and its entries, each an owner and then data.
struct SignatureList {
  EFI_GUID type;
  Bytes header;
  size_t entry_size;
  Bytes entries;

  size_t Count() const { return entries.size() / entry_size; }
  Bytes Entry(size_t index) const { return entries.subspan(index * entry_size, entry_size); }
  Bytes DataOf(size_t index) const { return Entry(index).subspan(sizeof(EFI_SIGNATURE_DATA)); }
};

// The lists, which must fill the bytes exactly, each of a known type with at least one entry of its type's size.
// EFI_INVALID_PARAMETER otherwise. Empty bytes are no lists.
Result<Vector<SignatureList>> ParseSignatureLists(Bytes lists);

// What a key variable may hold: well-formed lists whose certificates decode; PK one list of one certificate, KEK only
// certificates and RSA-2048 keys. EFI_INVALID_PARAMETER otherwise.
Result<void> CheckKeyLists(KeyVariable variable, Bytes lists, const crypto::CryptoService& crypto);

// The certificates among the lists, which must be well formed: the trust anchors of a signed write.
Result<Vector<Bytes>> CertificatesIn(Bytes lists);

// The stored lists and then the added ones, without the added entries that are already there (of the same type and
// size, owner and data alike); a list that loses every entry is left out.
Result<Buffer> AppendNewEntries(Bytes stored, Bytes added);

}  // namespace lumvo::firmware_core::security
