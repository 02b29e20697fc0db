// Today's message shapes, made by Python's email package and in the forms
// webmail and desktop clients write, fetched from the real Dovecot: each is
// stored as readable text, once, and its files are the bytes Python finds.
#include <sys/stat.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <string>
#include <vector>

#include "app/files.h"
#include "app/settings.h"
#include "net/pop.h"
#include "net/password.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"

namespace {

// What the Python script recorded about one message, held against the stored mail below. The two
// flags keep a version that is absent apart from one that is present but empty.
struct Expected {
  std::string subject;
  bool hasPlain = false;
  std::string plain;
  bool hasHtml = false;
  std::string html;
  std::vector<std::string> phrases;
  // Name ("" when the part names no file, or only on its Content-Disposition
  // line, which names a saved file only through the filename= parameter),
  // and bytes.
  std::vector<std::pair<std::string, std::string>> files;
};

// The bytes travel through the JSON as base64, because a JSON string holds Unicode text and a mail
// part may be in any charset.
std::string Bytes(const QJsonValue& value) {
  return QByteArray::fromBase64(value.toString().toLatin1()).toStdString();
}

Expected ReadExpected(const std::string& json) {
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  Expected e;
  e.subject = object["subject"].toString().toStdString();
  // A JSON null marks a message without this version. Bytes then gives an empty string, and the
  // flag keeps the test from comparing it.
  e.hasPlain = !object["plain"].isNull();
  e.plain = Bytes(object["plain"]);
  e.hasHtml = !object["html"].isNull();
  e.html = Bytes(object["html"]);
  for (const QJsonValue& phrase : object["phrases"].toArray()) e.phrases.push_back(phrase.toString().toStdString());
  // A file whose typeNames is false gets an empty name here, so the test matches it by its bytes
  // alone.
  for (const QJsonValue& file : object["files"].toArray())
    e.files.emplace_back(file.toObject()["typeNames"].toBool() ? file.toObject()["name"].toString().toStdString() : "",
                         Bytes(file.toObject()["data"]));
  return e;
}

// The paths of the "Attachment Converted" lines of a stored text.
std::vector<std::string> ConvertedPaths(const std::string& text) {
  const std::string label = "Attachment Converted: ";
  std::vector<std::string> paths;
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    // The path runs to the end of its line. With no CRLF left, the count passed to substr exceeds
    // what remains, and the rest of the text is taken.
    size_t end = text.find("\r\n", at);
    paths.push_back(text.substr(at + label.size(), end - at - label.size()));
  }
  return paths;
}

// A path without a slash comes back whole, since npos + 1 wraps to 0.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True when the file at `path` carries `name`, or the name with a number
// that kept it from a file of the same name (invite.ics, invite1.ics).
bool NamedAs(const std::string& path, const std::string& name) {
  std::string base = BaseName(path);
  size_t dot = name.rfind('.');
  // The name invite.ics splits into "invite" and ".ics"; a name without a dot is all stem.
  std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
  // The size is tested first, so that the subtractions from base.size() cannot wrap below zero.
  if (base.size() < stem.size() + extension.size() || base.compare(0, stem.size(), stem) != 0 ||
      base.compare(base.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  std::string number = base.substr(stem.size(), base.size() - stem.size() - extension.size());
  // An exact match leaves an empty number, for which all_of is true. The path invite12.ics leaves
  // "12" and passes, while invite-a.ics leaves "-a" and fails.
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class PopTodaysMailTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // A skip returns from SetUp at once, yet TearDown still runs, so what it undoes may never have
    // been set up.
    if (!DovecotServer::Available()) GTEST_SKIP() << "dovecot is not installed (or not root)";
    if (RunProgram({"python3", "-c", "import email.policy"}) != 0) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    mkdir((dir_ + "attach").c_str(), 0755);
    SetSettingNumber(kSettingAutoReceive, 1);
    SetSettingText(kSettingAutoReceiveDirectory, (dir_ + "attach/").c_str());
    // This must equal the password that DovecotServer::Launch writes for alice.
    PopPassword() = "secret";
  }
  void TearDown() override {
    PopPassword().reset();
    DestroyAllTocs();
    NetTest::TearDown();
  }
};

TEST_F(PopTodaysMailTest, EachMessageReadsOnceAsTextWithItsFiles) {
  std::string corpus = dir_ + "corpus";
  mkdir(corpus.c_str(), 0755);
  ASSERT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/todays_mail.py", corpus}), 0);
  std::vector<std::string> messages;
  std::vector<Expected> expected;
  // The script numbers its messages from 0 without gaps, so the first empty read ends the corpus.
  for (int n = 0;; ++n) {
    std::string eml = ReadWholeFile(corpus + "/" + std::to_string(n) + ".eml");
    if (eml.empty()) break;
    messages.push_back(eml);
    expected.push_back(ReadExpected(ReadWholeFile(corpus + "/" + std::to_string(n) + ".json")));
  }
  // Without a minimum, a script that wrote nothing would let the loop below pass with nothing
  // checked.
  ASSERT_GE(messages.size(), 8u);

  DovecotServer server;
  ASSERT_TRUE(server.Start(messages));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  // Checked while the server still runs, because Stop removes the Maildir and the count would be 0
  // anyway.
  EXPECT_EQ(server.MessagesLeft(), 0);
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_TRUE(in);
  // Fatal on a mismatch, because the loop below uses one index for the expected messages and the
  // summaries. It relies on the mail being stored in the order in which it was served.
  ASSERT_EQ(in->summaries.size(), messages.size());
  std::string mailbox = ReadFile("IN.MBX");

  for (size_t n = 0; n < messages.size(); ++n) {
    const Expected& e = expected[n];
    Summary* summary = in->summaries[n];
    EXPECT_EQ(summary->subject, e.subject);
    std::string stored = mailbox.substr(summary->offset, summary->length);
    std::string body = stored.substr(stored.find("\r\n\r\n") + 4);
    SCOPED_TRACE(e.subject + ":\n" + body);
    for (const char* markup : {"<html", "<p>", "</", "<div", "<b>"}) EXPECT_EQ(body.find(markup), std::string::npos);
    if (e.hasPlain) {
      // The plain version, once.
      size_t at = body.find(e.plain);
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) EXPECT_EQ(body.find(e.plain, at + 1), std::string::npos);
    }
    for (const std::string& phrase : e.phrases) EXPECT_NE(body.find(phrase), std::string::npos) << phrase;

    std::vector<std::string> paths = ConvertedPaths(body);
    // The HTML version is saved as a file too: a message with two attachments and an HTML version
    // needs three paths.
    size_t wanted = e.files.size() + (e.hasHtml ? 1 : 0);
    EXPECT_EQ(paths.size(), wanted);
    // A path can answer for only one expected file, so two identical attachments need two saved
    // copies.
    std::vector<bool> used(paths.size(), false);
    auto take = [&](const std::string& name, const std::string& bytes) {
      for (size_t i = 0; i < paths.size(); ++i) {
        if (used[i] || (!name.empty() && !NamedAs(paths[i], name))) continue;
        if (ReadWholeFile(paths[i]) != bytes) continue;
        used[i] = true;
        return true;
      }
      return false;
    };
    for (const auto& [name, bytes] : e.files) EXPECT_TRUE(take(name, bytes)) << "file " << name;
    if (e.hasHtml) EXPECT_TRUE(take(e.subject + ".html", e.html)) << "the HTML original";
  }
}

}  // namespace
