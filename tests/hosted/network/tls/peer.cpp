// The test's server and certificates.
#include "tests/hosted/network/tls/peer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>

namespace lumvo::tests {
namespace {

// Plays the server's side of a TLS connection inside the test's process and makes the certificates
// for it. MakeCertificate produces a key and a signed certificate, and TlsPeer loads the pair into
// an OpenSSL server whose transport is two memory buffers. Records from the session under test go
// into incoming_ through Exchange or Receive, and Drain empties outgoing_ into the answer.
// Exchange has to bring the handshake to its end before Send can succeed. A failed set-up step
// aborts the whole process instead of failing one test.
void Require(bool condition) {
  if (!condition) abort();
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  // The certificate takes a copy of the extension, so the one made here is still ours to free.
  Require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1);
  X509_EXTENSION_free(extension);
}

}  // namespace

Blob KeyAndCertificate::Der() const {
  unsigned char* bytes = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, and it must go back through
  // OPENSSL_free.
  const int size = i2d_X509(certificate, &bytes);
  Require(size > 0);
  Blob der(bytes, bytes + size);
  OPENSSL_free(bytes);
  return der;
}

std::string KeyAndCertificate::Pem() const {
  BIO* text = BIO_new(BIO_s_mem());
  Require(PEM_write_bio_X509(text, certificate) == 1);
  char* data = nullptr;
  // The data pointer leads into the BIO's own buffer, so the string has to be copied before the
  // BIO is freed.
  const long size = BIO_get_mem_data(text, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(text);
  return pem;
}

KeyAndCertificate MakeCertificate(const CertificateRequest& request, const KeyAndCertificate* issuer) {
  static long serial = 1;
  KeyAndCertificate made{.key = EVP_EC_gen("P-256"), .certificate = X509_new()};
  Require(made.key != nullptr && made.certificate != nullptr);
  X509* certificate = made.certificate;
  // Versions count from zero: 2 means version 3, which extensions require.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate), request.valid_from);
  X509_gmtime_adj(X509_getm_notAfter(certificate), request.valid_until);
  X509_set_pubkey(certificate, made.key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
  // Without an issuer the certificate signs itself, so its subject name must be filled in before
  // it is copied as the issuer's name.
  X509* signer = issuer != nullptr ? issuer->certificate : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));
  AddExtension(certificate, signer, NID_basic_constraints, request.authority ? "critical,CA:TRUE" : "CA:FALSE");
  if (request.authority) AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  // "hash" is computed from the public key, which therefore has to be set earlier.
  AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (!request.alternative_names.empty()) {
    AddExtension(certificate, signer, NID_subject_alt_name, request.alternative_names);
  }
  // Signing comes last because the signature covers every field above. The result is the
  // signature's length, hence the test for more than zero.
  Require(X509_sign(certificate, issuer != nullptr ? issuer->key : made.key, EVP_sha256()) > 0);
  return made;
}

TlsPeer::TlsPeer(const KeyAndCertificate& server, Options options) : context_(SSL_CTX_new(TLS_server_method())) {
  Require(context_ != nullptr);
  Require(SSL_CTX_use_certificate(context_, server.certificate) == 1);
  Require(SSL_CTX_use_PrivateKey(context_, server.key) == 1);
  SSL_CTX_set_min_proto_version(context_, options.lowest);
  SSL_CTX_set_max_proto_version(context_, options.highest);
  if (options.tls12_ciphers != nullptr) Require(SSL_CTX_set_cipher_list(context_, options.tls12_ciphers) == 1);
  ssl_ = SSL_new(context_);
  incoming_ = BIO_new(BIO_s_mem());
  outgoing_ = BIO_new(BIO_s_mem());
  // An empty buffer must read as "try again" (-1). Read as the end of the stream, a pause between
  // flights would look like a closed connection.
  BIO_set_mem_eof_return(incoming_, -1);
  BIO_set_mem_eof_return(outgoing_, -1);
  // The SSL object owns both BIOs from here on, so the destructor does not free them itself.
  SSL_set_bio(ssl_, incoming_, outgoing_);
  SSL_set_accept_state(ssl_);
}

TlsPeer::~TlsPeer() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
  // OpenSSL's error queue belongs to the thread, which the session under test shares. Errors left
  // here could be taken for the session's own.
  ERR_clear_error();
}

Blob TlsPeer::Drain() {
  Blob out(BIO_ctrl_pending(outgoing_));
  if (!out.empty())
    Require(BIO_read(outgoing_, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size()));
  return out;
}

Blob TlsPeer::Exchange(const Blob& records) {
  if (!records.empty()) BIO_write(incoming_, records.data(), static_cast<int>(records.size()));
  // The result is ignored because waiting for the client's next flight also counts as a failure
  // here. Tests look at HandshakeDone and the answer instead.
  if (!HandshakeDone()) SSL_do_handshake(ssl_);
  ERR_clear_error();
  return Drain();
}

Blob TlsPeer::Send(const std::string& text) {
  Require(SSL_write(ssl_, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size()));
  return Drain();
}

std::string TlsPeer::Receive(const Blob& records) {
  BIO_write(incoming_, records.data(), static_cast<int>(records.size()));
  std::string text;
  char chunk[4096];
  int read;
  while ((read = SSL_read(ssl_, chunk, sizeof(chunk))) > 0) text.append(chunk, static_cast<size_t>(read));
  ERR_clear_error();
  return text;
}

std::string TlsPeer::ServerName() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name == nullptr ? "" : name;
}

}  // namespace lumvo::tests
