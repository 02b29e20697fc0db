#pragma once
// A certificate authority of a test's own and the server certificates it
// signs, made with the openssl command in a temporary directory, so that
// servers started by tests speak TLS that the client can verify (through
// SSL_CERT_FILE pointing at caFile).
#include <string>

class TestCertificates {
 public:
  // Makes the authority's key and certificate. False when openssl failed.
  bool Make();
  ~TestCertificates();

  struct Server {
    std::string certFile, keyFile;
  };
  // A server certificate signed by this authority for the subject
  // alternative names `names` ("IP:127.0.0.2,DNS:mail.example.org"), valid
  // now, or, `expired`, only in January 2020. Empty paths on failure.
  Server MakeServer(const std::string& tag, const std::string& names, bool expired = false);

  // The SHA-256 fingerprint of a certificate file as openssl prints it
  // (upper-case hex pairs joined by ":"), "" on failure.
  static std::string Fingerprint(const std::string& certFile);

  std::string dir;     // ends without "/"
  std::string caFile;  // the authority's certificate

 private:
  std::string caKey_;
};
