// What the TLS driver reads of its settings before OpenSSL sees any of it: the X.509 entries of the signature lists
// that hold the trusted authorities, and the suites of a cipher list given as the registry's two-byte codes.
#pragma once

#include "base/containers/vector.h"
#include "uefi/signature_lists.h"

namespace lumvo::firmware_core::network::tls {

// The data of every X.509 entry, in order, of the lists up to the first that does not hold together: a list must fit
// the bytes left, hold its type's header and at least one entry, whose size divides what follows the header. Lists
// of other types are passed over, since the trust comes from certificates alone.
Vector<Bytes> X509EntriesIn(Bytes lists);

// A suite that this driver can offer: its code and OpenSSL's name for it.
struct CipherSuite {
  uint16_t code;
  const char* name;
  bool tls13;  // A TLS 1.3 suite, which OpenSSL sets apart from the others.
};

// Every suite we offer, in the order of preference that applies when the caller names none.
std::span<const CipherSuite> KnownCipherSuites();

// The suites of a list of two-byte codes, high byte first, in the list's order and each once; codes we do not know
// are passed over. An odd length or an empty list is EFI_INVALID_PARAMETER, a list of none that we know
// EFI_UNSUPPORTED.
Result<Vector<const CipherSuite*>> SuitesOf(Bytes codes);

}  // namespace lumvo::firmware_core::network::tls
