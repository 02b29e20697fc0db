/*
 * Puts a failed certificate verification into words. CertificateProblem prefers the program's own
 * text, chosen by CertificateProblemTextId, and falls back on OpenSSL's wording when that returns
 * 0. The fingerprint is computed separately from the certificate alone.
 */
#include "net/certificate_check.h"

#include <openssl/evp.h>

#include "app/settings.h"
#include "app/text_format.h"
#include "resources/string_ids.h"

std::string CertificateFingerprint(X509* certificate) {
  if (!certificate) return "";
  // Sized for the longest digest OpenSSL has; SHA-256 fills 32 bytes, which become 32 pairs and 31
  // colons, 95 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return "";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += FormatString("%02X", digest[i]);
  }
  return text;
}

int CertificateProblemTextId(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kTextCertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kTextCertificateNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kTextCertificateWrongHost;
    // Self-signed and incomplete chains share one text: in each, no known issuer vouches for the
    // certificate.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return kTextCertificateUnknownIssuer;
    default:
      return 0;
  }
}

std::string CertificateProblem(long verifyResult) {
  int id = CertificateProblemTextId(verifyResult);
  return id ? Text(id) : X509_verify_cert_error_string(verifyResult);
}
