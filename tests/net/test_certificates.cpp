/*
 * Runs the openssl command to build a private certificate authority and to sign server
 * certificates with it, all inside one temporary directory. Make has to succeed first, because
 * MakeServer signs with the authority's key and certificate and puts its own files beside them. A
 * currently valid certificate goes through "openssl x509", an expired one through "openssl ca"
 * with a small database written for it. The destructor removes the directory, so servers must be
 * done with the files by then.
 */
#include "tests/net/test_certificates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/net/real_servers.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Elliptic-curve keys: made at once, where RSA keys would take a while.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// Takes the first list by value, so that a copy is extended and kNewKey can be spliced into
// several command lines.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

bool TestCertificates::Make() {
  char pattern[] = "/tmp/vantor-certs-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  dir = pattern;
  // mkdtemp makes the directory with mode 0700; it is opened so that a server running under
  // another account can reach its files.
  chmod(dir.c_str(), 0755);
  caFile = dir + "/ca.pem";
  caKey_ = dir + "/ca.key";
  std::string output;
  int status = RunProgram(Join({"openssl", "req", "-x509"}, Join(kNewKey, {"-keyout", caKey_, "-out", caFile, "-days",
                                                                          "3650", "-subj", "/CN=Vantor Test CA",
                                                                          "-addext", "basicConstraints=critical,CA:TRUE",
                                                                          "-addext", "keyUsage=critical,keyCertSign,cRLSign"})),
                          &output);
  return status == 0;
}

TestCertificates::~TestCertificates() {
  if (dir.empty()) return;
  // Given an error code, remove_all does not throw over a file it cannot delete; an exception
  // leaving a destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TestCertificates::Server TestCertificates::MakeServer(const std::string& tag, const std::string& names, bool expired) {
  std::string base = dir + "/" + tag;
  Server server{base + ".pem", base + ".key"};
  std::string request = base + ".csr", extensions = base + ".ext";
  // The names are added at signing, through this file, and are not part of the request.
  WriteText(extensions, "subjectAltName=" + names + "\n");
  std::string output;
  if (RunProgram(Join({"openssl", "req"}, Join(kNewKey, {"-keyout", server.keyFile, "-out", request, "-subj",
                                                         "/CN=" + tag})),
                 &output) != 0)
    return {};
  chmod(server.keyFile.c_str(), 0600);
  int status;
  if (!expired) {
    status = RunProgram({"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey_,
                         "-CAcreateserial", "-out", server.certFile, "-days", "30", "-extfile", extensions},
                        &output);
  } else {
    // Only "openssl ca" sets a validity in the past.
    std::string database = base + ".index", serial = base + ".serial", config = base + ".cnf";
    // "openssl ca" wants its index file to exist; an empty one lists no certificates yet.
    WriteText(database, "");
    WriteText(serial, "1000\n");
    // The policy asks for a common name and nothing else, which the request has from "/CN=" + tag.
    WriteText(config, "[ca]\ndefault_ca = test\n[test]\ndatabase = " + database + "\nnew_certs_dir = " + dir +
                          "\nserial = " + serial +
                          "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n");
    status = RunProgram({"openssl", "ca", "-batch", "-config", config, "-cert", caFile, "-keyfile", caKey_, "-in",
                         request, "-out", server.certFile, "-startdate", "20200101000000Z", "-enddate",
                         "20200201000000Z", "-extfile", extensions},
                        &output);
  }
  return status == 0 ? server : Server{};
}

std::string TestCertificates::Fingerprint(const std::string& certFile) {
  std::string output;
  if (RunProgram({"openssl", "x509", "-in", certFile, "-noout", "-fingerprint", "-sha256"}, &output) != 0) return "";
  size_t equals = output.find('=');
  if (equals == std::string::npos) return "";
  // openssl prints a label, "=" and the hex pairs on one line, so the text after the first "="
  // less its line end is the fingerprint.
  std::string fingerprint = output.substr(equals + 1);
  while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) fingerprint.pop_back();
  return fingerprint;
}
