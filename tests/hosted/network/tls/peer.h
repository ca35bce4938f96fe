// A TLS server in the test's own process, on the same OpenSSL as the driver, which trades records with a session
// through memory, and the certificates that it and the session's authorities are made of.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace lumvo::tests {

using Blob = std::vector<uint8_t>;

struct KeyAndCertificate {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;

  Blob Der() const;
  std::string Pem() const;
};

struct CertificateRequest {
  std::string common_name;
  std::string alternative_names;  // As OpenSSL's configuration writes them: "DNS:a.example,IP:192.0.2.1".
  long valid_from = -3600;        // Seconds from now.
  long valid_until = 86400;
  bool authority = false;
};

// Signed by the issuer, or by itself without one. Freed with the test's process.
KeyAndCertificate MakeCertificate(const CertificateRequest& request, const KeyAndCertificate* issuer = nullptr);

class TlsPeer {
 public:
  struct Options {
    int lowest = TLS1_2_VERSION;
    int highest = TLS1_3_VERSION;
    const char* tls12_ciphers = nullptr;
  };

  TlsPeer(const KeyAndCertificate& server, Options options);
  TlsPeer(const KeyAndCertificate& server) : TlsPeer(server, Options{}) {}
  ~TlsPeer();

  // Takes the client's records and gives what the server answers.
  Blob Exchange(const Blob& records);
  bool HandshakeDone() const { return SSL_is_init_finished(ssl_) == 1; }
  Blob Send(const std::string& text);
  std::string Receive(const Blob& records);
  std::string ServerName() const;
  int Version() const { return SSL_version(ssl_); }
  uint16_t Cipher() const { return SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(ssl_)); }

 private:
  Blob Drain();

  SSL_CTX* context_;
  SSL* ssl_;
  BIO* incoming_;
  BIO* outgoing_;
};

}  // namespace lumvo::tests
