// The keys' certificates and the signed key writes that make_fixtures made with the openssl tool. A PK, a KEK, a db
// key and a key that the KEK issued; each write is named after its variable and its signer, and holds the lists of
// one certificate or of two SHA-256 digests.
#pragma once

#include <cstdint>

namespace lumvo::tests::key_fixtures {

inline constexpr uint8_t kPk[] = {
#embed "pk.der"
};
inline constexpr uint8_t kKek[] = {
#embed "kek.der"
};
inline constexpr uint8_t kDb[] = {
#embed "db.der"
};
inline constexpr uint8_t kKekChild[] = {
#embed "kek_child.der"
};

// The writes begin with their stamp's year, whose low byte is above 0x7F, and the compiler reads a first byte of
// #embed as a char: so they are char arrays, which BytesOf views as bytes.

// PK of the PK's certificate, 2026-01-01.
inline constexpr char kPkByPk[] = {
#embed "pk_by_pk.auth"
};
// PK of the KEK's certificate, signed by the PK's key, 2026-01-01.
inline constexpr char kPkOfKekByPk[] = {
#embed "pk_of_kek_by_pk.auth"
};
// KEK of the KEK's certificate, 2026-01-02; its SignedData has no ContentInfo.
inline constexpr char kKekByPk[] = {
#embed "kek_by_pk.auth"
};
// The same lists, 2026-01-03.
inline constexpr char kKekByKek[] = {
#embed "kek_by_kek.auth"
};
// db of the db key's certificate, 2026-01-04.
inline constexpr char kDbByKek[] = {
#embed "db_by_kek.auth"
};
inline constexpr char kDbByPk[] = {
#embed "db_by_pk.auth"
};
inline constexpr char kDbByDb[] = {
#embed "db_by_db.auth"
};
inline constexpr char kDbByKekChild[] = {
#embed "db_by_kek_child.auth"
};
// An append (attributes 0x67) of two SHA-256 digests to db, 2025-06-01.
inline constexpr char kDbAppendByKek[] = {
#embed "db_append_by_kek.auth"
};
// dbx of the two digests, 2026-01-05.
inline constexpr char kDbxByKek[] = {
#embed "dbx_by_kek.auth"
};
// An empty PK, 2026-02-01.
inline constexpr char kPkDeleteByPk[] = {
#embed "pk_delete_by_pk.auth"
};

}  // namespace lumvo::tests::key_fixtures
