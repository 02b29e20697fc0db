// The header lines the program adds for today's providers.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "mailtext/encoded_words.h"
#include "net/outgoing_headers.h"

namespace {

// The host is used when it has a dot and no bad characters. Otherwise the domain of the From
// address is taken, then the bare host, and last "localhost". So "laptop" with "jo@exa mple.org"
// falls back to "laptop", because the space spoils the address, while "bad host.org" with
// "jo@<evil>" leaves neither usable.
TEST(OutgoingHeadersTest, MessageIdsAreUniqueAndNameADomain) {
  struct Case {
    std::string host, from, domain;
  } const cases[] = {
      {"mail.example.org", "Jo <jo@other.org>", "mail.example.org"},
      {"laptop", "Jo <jo@example.org>", "example.org"},
      {"laptop", "jo@example.org (Jo)", "example.org"},
      {"laptop", "Jo", "laptop"},
      {"", "", "localhost"},
      {"bad host.org", "jo@<evil>", "localhost"},
      {"laptop", "jo@exa mple.org", "laptop"},
  };
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  for (const Case& c : cases) {
    std::string id = MakeMessageId(when, c.host, c.from);
    // The time must come out in UTC whatever the machine's zone. The dots of the domain are
    // escaped so that they match only dots.
    EXPECT_TRUE(std::regex_match(id, std::regex("<20231114221320\\.[0-9a-f]{16}@" + std::regex_replace(c.domain, std::regex("\\."), "\\.") + ">")))
        << id;
  }
  std::set<std::string> ids;
  // Time and host are the same in all 1000 calls, so only the hex digits can keep the ids apart.
  for (int i = 0; i < 1000; ++i) ids.insert(MakeMessageId(when, "mail.example.org", ""));
  EXPECT_EQ(ids.size(), 1000u);
}

// The user as a redirect's Resent-From names him: name first, address in
// brackets, the name quoted where it would read as address syntax (and
// encoded where it is not ASCII).
TEST(OutgoingHeadersTest, NameAddressOfTheUser) {
  struct Case {
    std::string own, nameAddr;
  } const cases[] = {
      {"jo@example.org", "jo@example.org"},
      {"jo@example.org (Jo Doe)", "Jo Doe <jo@example.org>"},
      {"Jo Doe <jo@example.org>", "Jo Doe <jo@example.org>"},
      {"jo@example.org (Doe, Jo)", "\"Doe, Jo\" <jo@example.org>"},
      {"jo@example.org (J. \"Jo\" Doe)", "\"J. \\\"Jo\\\" Doe\" <jo@example.org>"},
      {"jo@example.org (M\xc3\xa9lanie)", "M\xc3\xa9lanie <jo@example.org>"},
  };
  // Decoding first compares the text a reader sees, so the encoded form that Mélanie's name takes
  // is left open.
  for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(EncodeFromValue(c.own, 13)), c.nameAddr) << c.own;
}

TEST(OutgoingHeadersTest, WhatIsAMessageId) {
  for (const char* good : {"<a@b>", "<20270104.1f@mail.example.org>", "<x.y+z@[192.0.2.1]>"})
    EXPECT_TRUE(IsMessageId(good)) << good;
  // Most of these break one rule: brackets missing, a space or tab, an empty side of the @, no @,
  // text after the bracket, a byte outside ASCII.
  for (const char* bad : {"", "a@b", "<a b@c>", "<@b>", "<a@>", "<ab>", "<a@b> x", "<<a@b>>", "<a\t@b>", "<\xc3\xa9@b>"})
    EXPECT_FALSE(IsMessageId(bad)) << bad;
}

TEST(OutgoingHeadersTest, SenderAccountWithoutPort) {
  struct Case {
    std::string account, address;
  } const cases[] = {
      {"jo@mail.example.org", "jo@mail.example.org"},
      {"jo@mail.example.org:1110", "jo@mail.example.org"},
      {"jo@[192.0.2.1]:995", "jo@[192.0.2.1]"},
      {"jo@[::1]:1110", "jo@[::1]"},
      {"<jo@mail.example.org:110>", "jo@mail.example.org"},
      {"jo", "jo"},
  };
  // Only a colon after the closing bracket starts a port: "[::1]:1110" keeps the colons of its
  // IPv6 address.
  for (const Case& c : cases) EXPECT_EQ(SenderAccountAddress(c.account), c.address) << c.account;
}

TEST(OutgoingHeadersTest, AttachmentsByNameOnly) {
  // Empty items, such as the one after a final semicolon, vanish, while the space inside "b c.txt"
  // stays.
  EXPECT_EQ(AttachmentFileNames("/home/jo/a.pdf;/tmp/b c.txt;"), "a.pdf; b c.txt");
  EXPECT_EQ(AttachmentFileNames(" /x/a.pdf ; ; plain.txt"), "a.pdf; plain.txt");
  EXPECT_EQ(AttachmentFileNames(""), "");
  EXPECT_EQ(AttachmentPaths(" /x/a.pdf ;;/y/b;"), (std::vector<std::string>{"/x/a.pdf", "/y/b"}));
}

}  // namespace
