#pragma once
// What the program tells about a server certificate that did not verify:
// the problem in words and the certificate's fingerprint, by which the user
// may recognise it and trust it for one server.
#include <openssl/x509.h>

#include <string>

// The SHA-256 digest of the certificate's DER form, as upper-case hex pairs
// joined by ":"; "" when it cannot be computed.
std::string CertificateFingerprint(X509* certificate);

// The text id naming the problem of a verification result (an X509_V_ERR_*
// code): expired, not yet valid, issued for another host, unknown issuer;
// 0 for any other problem (X509_verify_cert_error_string then names it).
int CertificateProblemTextId(long verifyResult);

// The problem of a verification result in words.
std::string CertificateProblem(long verifyResult);
