// The wrapper's side of OpenSSL. Every object that OpenSSL hands out has an owner here, and every failure clears
// OpenSSL's error queue, so that nothing of a failed call outlives it.
#include "base/crypto/crypto.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <limits>
#include <memory>

#include "base/containers/buffer.h"
#include "base/memory/pool.h"

namespace lumvo::inline base::crypto {
namespace {

// The state sizes that callers were promised; OpenSSL's records must keep them.
static_assert(sizeof(SHA256_CTX) == 112);
static_assert(sizeof(SHA512_CTX) == 216);

// OpenSSL takes lengths as int or long; 2 GiB and more is refused before it sees them.
constexpr size_t kLargestInput = 0x7FFF'FFFF;

template <class Context, int (*kStart)(Context*), int (*kFeed)(Context*, const void*, size_t),
          int (*kFinish)(unsigned char*, Context*), size_t kDigestSize>
struct DigestOf {
  static Result<Context*> ContextIn(MutableBytes state) {
    if (state.size() < sizeof(Context) || reinterpret_cast<uintptr_t>(state.data()) % alignof(Context) != 0) {
      return EFI_INVALID_PARAMETER;
    }
    return reinterpret_cast<Context*>(state.data());
  }
  static Result<void> Start(MutableBytes state) {
    Context* context = TRY(ContextIn(state));
    if (kStart(context) != 1) return EFI_DEVICE_ERROR;
    return {};
  }
  static Result<void> Feed(MutableBytes state, Bytes data) {
    Context* context = TRY(ContextIn(state));
    if (!data.empty() && kFeed(context, data.data(), data.size()) != 1) return EFI_DEVICE_ERROR;
    return {};
  }
  static Result<void> Finish(MutableBytes state, MutableBytes digest) {
    Context* context = TRY(ContextIn(state));
    if (digest.size() < kDigestSize) return EFI_BUFFER_TOO_SMALL;
    if (kFinish(digest.data(), context) != 1) return EFI_DEVICE_ERROR;
    return {};
  }
};

using Md5 = DigestOf<MD5_CTX, MD5_Init, MD5_Update, MD5_Final, kMd5DigestSize>;
using Sha1 = DigestOf<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, kSha1DigestSize>;
using Sha224 = DigestOf<SHA256_CTX, SHA224_Init, SHA224_Update, SHA224_Final, kSha224DigestSize>;
using Sha256 = DigestOf<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, kSha256DigestSize>;
using Sha384 = DigestOf<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final, kSha384DigestSize>;
using Sha512 = DigestOf<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final, kSha512DigestSize>;

// Owners of what OpenSSL allocates.
template <class T, void (*kFree)(T*)>
struct Freeing {
  void operator()(T* object) const { kFree(object); }
};
using OwnedCertificate = std::unique_ptr<X509, Freeing<X509, X509_free>>;
using OwnedPkcs7 = std::unique_ptr<PKCS7, Freeing<PKCS7, PKCS7_free>>;
using OwnedStore = std::unique_ptr<X509_STORE, Freeing<X509_STORE, X509_STORE_free>>;
using OwnedBio = std::unique_ptr<BIO, Freeing<BIO, BIO_free_all>>;

template <class T>
Result<T> Failure(EFI_STATUS status) {
  ERR_clear_error();
  return status;
}

X509* DecodeCertificate(Bytes der) {
  if (der.empty() || der.size() > kLargestInput) return nullptr;
  const unsigned char* cursor = der.data();
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (certificate == nullptr) ERR_clear_error();
  return certificate;
}

// DER's definite length, in as few bytes as it takes.
void WriteLength(BufferBuilder& out, size_t length) {
  constexpr size_t kShortFormLimit = 0x80;
  constexpr uint8_t kLongForm = 0x80;
  if (length < kShortFormLimit) {
    out.Write(static_cast<uint8_t>(length));
    return;
  }
  uint8_t bytes[sizeof(size_t)];
  uint8_t count = 0;
  for (size_t rest = length; rest > 0; rest >>= 8) bytes[count++] = static_cast<uint8_t>(rest);
  out.Write(static_cast<uint8_t>(kLongForm | count));
  while (count > 0) out.Write(bytes[--count]);
}

// A bare SignedData wrapped in the ContentInfo that OpenSSL decodes: a sequence of the signedData identifier and the
// SignedData in an explicit [0].
Result<Buffer> WrapSignedData(Bytes signed_data) {
  constexpr uint8_t kSignedDataIdentifier[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  constexpr uint8_t kSequence = 0x30;
  constexpr uint8_t kExplicitZero = 0xA0;
  BufferBuilder explicit_header;
  explicit_header.Write(kExplicitZero);
  WriteLength(explicit_header, signed_data.size());
  const Buffer header = TRY(explicit_header.Finish());

  BufferBuilder out;
  out.Write(kSequence);
  WriteLength(out, sizeof(kSignedDataIdentifier) + header.size() + signed_data.size());
  out.WriteBytes(kSignedDataIdentifier).WriteBytes(header).WriteBytes(signed_data);
  return out.Finish();
}

PKCS7* DecodePkcs7(Bytes der) {
  const unsigned char* cursor = der.data();
  return d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size()));
}

// A SignedData, with or without its ContentInfo.
Result<OwnedPkcs7> DecodeSignedData(Bytes signature) {
  if (signature.empty() || signature.size() > kLargestInput) return EFI_INVALID_PARAMETER;
  OwnedPkcs7 pkcs7(DecodePkcs7(signature));
  if (!pkcs7) {
    ERR_clear_error();
    const Buffer wrapped = TRY(WrapSignedData(signature));
    pkcs7.reset(DecodePkcs7(wrapped));
  }
  if (!pkcs7 || PKCS7_type_is_signed(pkcs7.get()) == 0 || pkcs7->d.sign == nullptr) {
    return Failure<OwnedPkcs7>(EFI_INVALID_PARAMETER);
  }
  return pkcs7;
}

// Its DER after a 32-bit size.
Result<void> WriteSizedCertificate(BufferBuilder& out, X509* certificate) {
  const int size = i2d_X509(certificate, nullptr);
  if (size <= 0) return Failure<void>(EFI_INVALID_PARAMETER);
  out.Write(static_cast<uint32_t>(size));
  const size_t position = out.Position();
  out.WriteZeros(static_cast<size_t>(size));
  Buffer der = TRY(Buffer::OfSize(static_cast<size_t>(size)));
  unsigned char* cursor = der.data();
  if (i2d_X509(certificate, &cursor) != size) return Failure<void>(EFI_INVALID_PARAMETER);
  for (size_t index = 0; index < der.size(); ++index) out.Patch(position + index, der[index]);
  return {};
}

// The stack alone: its certificates belong to the SignedData.
void FreeStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

// An issuer of the certificate among the carried ones, other than itself.
X509* IssuerAmong(STACK_OF(X509) * carried, X509* certificate) {
  for (int index = 0; index < sk_X509_num(carried); ++index) {
    X509* candidate = sk_X509_value(carried, index);
    if (X509_cmp(candidate, certificate) != 0 && X509_check_issued(candidate, certificate) == X509_V_OK) {
      return candidate;
    }
  }
  return nullptr;
}

}  // namespace

size_t Md5StateSize() { return sizeof(MD5_CTX); }
Result<void> StartMd5(MutableBytes state) { return Md5::Start(state); }
Result<void> FeedMd5(MutableBytes state, Bytes data) { return Md5::Feed(state, data); }
Result<void> FinishMd5(MutableBytes state, MutableBytes digest) { return Md5::Finish(state, digest); }

size_t Sha1StateSize() { return sizeof(SHA_CTX); }
Result<void> StartSha1(MutableBytes state) { return Sha1::Start(state); }
Result<void> FeedSha1(MutableBytes state, Bytes data) { return Sha1::Feed(state, data); }
Result<void> FinishSha1(MutableBytes state, MutableBytes digest) { return Sha1::Finish(state, digest); }

size_t Sha224StateSize() { return sizeof(SHA256_CTX); }
Result<void> StartSha224(MutableBytes state) { return Sha224::Start(state); }
Result<void> FeedSha224(MutableBytes state, Bytes data) { return Sha224::Feed(state, data); }
Result<void> FinishSha224(MutableBytes state, MutableBytes digest) { return Sha224::Finish(state, digest); }

size_t Sha256StateSize() { return sizeof(SHA256_CTX); }
Result<void> StartSha256(MutableBytes state) { return Sha256::Start(state); }
Result<void> FeedSha256(MutableBytes state, Bytes data) { return Sha256::Feed(state, data); }
Result<void> FinishSha256(MutableBytes state, MutableBytes digest) { return Sha256::Finish(state, digest); }

size_t Sha384StateSize() { return sizeof(SHA512_CTX); }
Result<void> StartSha384(MutableBytes state) { return Sha384::Start(state); }
Result<void> FeedSha384(MutableBytes state, Bytes data) { return Sha384::Feed(state, data); }
Result<void> FinishSha384(MutableBytes state, MutableBytes digest) { return Sha384::Finish(state, digest); }

size_t Sha512StateSize() { return sizeof(SHA512_CTX); }
Result<void> StartSha512(MutableBytes state) { return Sha512::Start(state); }
Result<void> FeedSha512(MutableBytes state, Bytes data) { return Sha512::Feed(state, data); }
Result<void> FinishSha512(MutableBytes state, MutableBytes digest) { return Sha512::Finish(state, digest); }

Result<void> HashBytes(const CertHashAlgorithm& algorithm, Bytes data, MutableBytes digest) {
  if (!algorithm.CanHash()) return EFI_UNSUPPORTED;
  Buffer state = TRY(Buffer::OfSize(algorithm.state_size()));
  TRY(algorithm.start(state));
  TRY(algorithm.feed(state, data));
  if (digest.size() >= algorithm.digest_size) MemoryZero(digest.first(algorithm.digest_size));
  return algorithm.finish(state, digest);
}

Result<void> RandomBytes(MutableBytes buffer) {
  if (buffer.size() > kLargestInput) return EFI_INVALID_PARAMETER;
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return Failure<void>(EFI_DEVICE_ERROR);
  return {};
}

Certificate& Certificate::operator=(Certificate&& other) noexcept {
  X509_free(std::exchange(certificate_, std::exchange(other.certificate_, nullptr)));
  return *this;
}

Certificate::~Certificate() { X509_free(certificate_); }

RsaKey& RsaKey::operator=(RsaKey&& other) noexcept {
  EVP_PKEY_free(std::exchange(key_, std::exchange(other.key_, nullptr)));
  return *this;
}

RsaKey::~RsaKey() { EVP_PKEY_free(key_); }

Result<Certificate> DecodeDerCertificate(Bytes der) {
  X509* certificate = DecodeCertificate(der);
  if (certificate == nullptr) return EFI_INVALID_PARAMETER;
  return Certificate(certificate);
}

Result<RsaKey> RsaKeyFromCertificate(const Certificate& certificate) {
  EVP_PKEY* key = X509_get_pubkey(certificate.Get());
  if (key == nullptr) return Failure<RsaKey>(EFI_UNSUPPORTED);
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return EFI_UNSUPPORTED;
  }
  return RsaKey(key);
}

size_t RsaModulusSize(const RsaKey& key) {
  const int bits = EVP_PKEY_get_bits(key.Get());
  return bits > 0 ? (static_cast<size_t>(bits) + 7) / 8 : 0;
}

size_t CopyCommonName(const Certificate& certificate, std::span<char, kCommonNameLimit + 1> name) {
  name[0] = 0;
  const int length = X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.Get()), NID_commonName, name.data(),
                                               static_cast<int>(name.size()));
  if (length <= 0) {
    ERR_clear_error();
    name[0] = 0;
    return 0;
  }
  return std::min<size_t>(static_cast<size_t>(length), kCommonNameLimit);
}

Result<void> HashCertificateTbs(MutableBytes digest, size_t algorithm, Bytes der) {
  if (algorithm >= kCertHashAlgorithmTable.size() || !kCertHashAlgorithmTable[algorithm].CanHash()) {
    return EFI_UNSUPPORTED;
  }
  if (der.empty() || der.size() > kLargestInput) return EFI_INVALID_PARAMETER;
  const unsigned char* const end = der.data() + der.size();
  const unsigned char* cursor = der.data();
  long length = 0;
  int tag = 0;
  int kind = 0;
  // A definite, constructed sequence whose content lies inside the bytes; anything else carries the error bit.
  const auto read_sequence = [&] {
    return ASN1_get_object(&cursor, &length, &tag, &kind, static_cast<long>(end - cursor)) == V_ASN1_CONSTRUCTED &&
           tag == V_ASN1_SEQUENCE && length >= 0 && length <= end - cursor;
  };
  if (!read_sequence()) return Failure<void>(EFI_INVALID_PARAMETER);
  const unsigned char* const part = cursor;
  if (!read_sequence()) return Failure<void>(EFI_INVALID_PARAMETER);
  const auto size = static_cast<size_t>(cursor - part) + static_cast<size_t>(length);
  return HashBytes(kCertHashAlgorithmTable[algorithm], BytesAt(part, size), digest);
}

Result<void> VerifyPkcs7Signature(Bytes signature, std::span<const Bytes> trusted, Bytes content) {
  if (content.size() > kLargestInput) return EFI_INVALID_PARAMETER;
  const OwnedPkcs7 pkcs7 = TRY(DecodeSignedData(signature));
  // OpenSSL's verification loses its copy of the content when it meets a digest that it does not know, so such a
  // signature is refused before: it could not verify anyway.
  if (const PKCS7_SIGNED* signed_data = pkcs7->d.sign; signed_data != nullptr) {
    for (int index = 0; index < sk_X509_ALGOR_num(signed_data->md_algs); ++index) {
      if (EVP_get_digestbyobj(sk_X509_ALGOR_value(signed_data->md_algs, index)->algorithm) == nullptr) {
        return Failure<void>(EFI_SECURITY_VIOLATION);
      }
    }
  }

  const OwnedStore store(X509_STORE_new());
  if (!store) return Failure<void>(EFI_OUT_OF_RESOURCES);
  for (const Bytes der : trusted) {
    const OwnedCertificate certificate(DecodeCertificate(der));
    if (!certificate) return EFI_INVALID_PARAMETER;
    if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) return Failure<void>(EFI_OUT_OF_RESOURCES);
  }
  // Any trusted certificate ends a chain, at any time and for any purpose.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);

  OwnedBio data;
  if (!content.empty()) {
    data.reset(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!data) return Failure<void>(EFI_OUT_OF_RESOURCES);
  }
  if (PKCS7_verify(pkcs7.get(), nullptr, store.get(), data.get(), nullptr, PKCS7_BINARY) != 1) {
    return Failure<void>(EFI_SECURITY_VIOLATION);
  }
  return {};
}

bool IsOneDerCertificate(Bytes der) {
  if (der.empty() || der.size() > kLargestInput) return false;
  const unsigned char* cursor = der.data();
  const OwnedCertificate certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  return certificate && cursor == der.data() + der.size();
}

Result<Buffer> SignedContent(Bytes signature) {
  const OwnedPkcs7 pkcs7 = TRY(DecodeSignedData(signature));
  const PKCS7* contents = pkcs7->d.sign->contents;
  if (contents == nullptr) return EFI_NOT_FOUND;
  if (PKCS7_type_is_data(contents)) {
    const ASN1_OCTET_STRING* data = contents->d.data;
    if (data == nullptr) return EFI_NOT_FOUND;
    return Buffer::CopyOf(BytesAt(ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data))));
  }
  const ASN1_TYPE* other = PKCS7_type_is_other(const_cast<PKCS7*>(contents)) != 0 ? contents->d.other : nullptr;
  if (other == nullptr) return EFI_NOT_FOUND;
  // A sequence is held with its own header; any other type is encoded anew.
  if (other->type == V_ASN1_SEQUENCE && other->value.sequence != nullptr) {
    const ASN1_STRING* sequence = other->value.sequence;
    return Buffer::CopyOf(BytesAt(ASN1_STRING_get0_data(sequence), static_cast<size_t>(ASN1_STRING_length(sequence))));
  }
  const int size = i2d_ASN1_TYPE(other, nullptr);
  if (size <= 0) return Failure<Buffer>(EFI_NOT_FOUND);
  Buffer encoded = TRY(Buffer::OfSize(static_cast<size_t>(size)));
  unsigned char* cursor = encoded.data();
  if (i2d_ASN1_TYPE(other, &cursor) != size) return Failure<Buffer>(EFI_NOT_FOUND);
  return encoded;
}

Result<Buffer> SignerChains(Bytes signature) {
  // A chain is cut at this depth: a longer one cannot be meant, and a loop of issuers ends.
  constexpr size_t kDeepestChain = 16;
  const OwnedPkcs7 pkcs7 = TRY(DecodeSignedData(signature));
  STACK_OF(X509)* carried = pkcs7->d.sign->cert;
  STACK_OF(X509)* signers = PKCS7_get0_signers(pkcs7.get(), nullptr, 0);
  BufferBuilder out;
  if (signers == nullptr) {
    // A signer whose certificate is not carried: there is no chain to tell.
    ERR_clear_error();
    return out.Finish();
  }
  const std::unique_ptr<STACK_OF(X509), Freeing<STACK_OF(X509), FreeStack>> owned_signers(signers);
  for (int index = 0; index < sk_X509_num(signers); ++index) {
    X509* certificate = sk_X509_value(signers, index);
    for (size_t depth = 0; certificate != nullptr && depth < kDeepestChain; ++depth) {
      TRY(WriteSizedCertificate(out, certificate));
      certificate = IssuerAmong(carried, certificate);
    }
  }
  return out.Finish();
}

}  // namespace lumvo::inline base::crypto
