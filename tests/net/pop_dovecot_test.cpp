// Fetching from a real Dovecot POP3 server into a real In mailbox, through
// the store and the decoders.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <random>

#include "app/files.h"
#include "app/settings.h"
#include "codec/attachment_file.h"
#include "mailtext/flowed_form.h"
#include "net/in_mail_drop.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "tests/net/dovecot_fixture.h"
#include "tests/net/real_servers.h"

namespace {

// Fetches mail from a real Dovecot server and checks the In mailbox file, its table of contents
// and the saved attachments against what was sent. The helpers at the top encode attachments, read
// the expectations that a Python script writes beside its messages, and match saved files to them.
// Most of the tests follow one path: start a server with a corpus, point the POP account at its
// port, call CheckMail, then compare. The last test forks a child that kills itself at a chosen
// point of the fetch, by way of wrappers around the real mail drop and message. The parent then
// fetches again from the files left on disk, and nothing may be lost or doubled.
std::string Base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes are packed into 24 bits, with missing ones left as zero. The cast to
    // unsigned char keeps bytes from 0x80 up from being sign-extended over the others. A lone "M"
    // (0x4D) gives 0x4D0000, hence the indexes 19 and 16 and the text "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    // Lines are broken after 76 characters, which is 19 groups of four, so a group is not split
    // over two lines.
    if ((column += 4) >= 76) {
      out += "\r\n";
      column = 0;
    }
  }
  // The result always ends in a line end, even for empty input, so a boundary line can be joined
  // straight on. When the last line is exactly full, this adds a blank line.
  return out + "\r\n";
}

// --- today's message shapes: what Python's email package expects of each


struct Expected {
  std::string subject;
  // Kept apart from the text, so that a message without a plain part can be told from one whose
  // plain part is empty.
  bool hasPlain = false;
  std::string plain;
  bool hasHtml = false;
  std::string html;
  std::vector<std::string> phrases;
  FlowedForm flowed;  // the text shown is flowed plain text, as Python reads it
  // Name ("" when the part names no file, or only on its Content-Disposition
  // line, which names a saved file only through the filename= parameter),
  // and bytes.
  std::vector<std::pair<std::string, std::string>> files;
};

// The bytes travel through JSON as base64, since they need not be valid text. A null value gives
// an empty string, which is why the callers look for null separately.
std::string Bytes(const QJsonValue& value) {
  return QByteArray::fromBase64(value.toString().toLatin1()).toStdString();
}

Expected ReadExpected(const std::string& json) {
  QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  Expected e;
  e.subject = object["subject"].toString().toStdString();
  e.hasPlain = !object["plain"].isNull();
  e.plain = Bytes(object["plain"]);
  e.hasHtml = !object["html"].isNull();
  e.html = Bytes(object["html"]);
  for (const QJsonValue& phrase : object["phrases"].toArray()) e.phrases.push_back(phrase.toString().toStdString());
  // One string carries both flags: empty means not flowed, "delsp" means flowed with deleted
  // spaces, and other text means flowed without that.
  e.flowed.flowed = !object["flowed"].toString().isEmpty();
  e.flowed.deleteSpace = object["flowed"].toString() == "delsp";
  for (const QJsonValue& file : object["files"].toArray())
    e.files.emplace_back(file.toObject()["typeNames"].toBool() ? file.toObject()["name"].toString().toStdString() : "",
                         Bytes(file.toObject()["data"]));
  return e;
}

// The paths of the "Attachment Converted" lines of a stored text.
std::vector<std::string> ConvertedPaths(const std::string& text) {
  const std::string label = "Attachment Converted: ";
  std::vector<std::string> paths;
  // When a path is not followed by a line end, the length computed below is huge and substr stops
  // at the end of the text.
  for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
    size_t end = text.find("\r\n", at);
    paths.push_back(text.substr(at + label.size(), end - at - label.size()));
  }
  return paths;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True when the file at `path` carries `name`, or the name with a number
// that kept it from a file of the same name (invite.ics, invite1.ics).
bool NamedAs(const std::string& path, const std::string& name) {
  std::string base = BaseName(path);
  // The name is split at its last dot, so "invite.ics" becomes "invite" and ".ics". A name without
  // a dot is all stem, and the number is then looked for at its end.
  size_t dot = name.rfind('.');
  std::string stem = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot);
  // The length is compared first: it keeps the stem and the extension from overlapping in a short
  // name, and the subtraction from going below zero.
  if (base.size() < stem.size() + extension.size() || base.compare(0, stem.size(), stem) != 0 ||
      base.compare(base.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  std::string number = base.substr(stem.size(), base.size() - stem.size() - extension.size());
  // What is left between stem and extension has to be digits: "invite12.ics" leaves "12". Nothing
  // left also passes, which is the case of an unchanged name.
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class PopDovecotTest : public DovecotFetchTest {};

TEST_F(PopDovecotTest, FetchesAVariedCorpusIntoIn) {
  std::mt19937 random(7);
  std::string binary(3000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string big;
  while (big.size() < 60000) big += "A line of a long letter that goes on and on.\r\n";

  std::vector<std::string> corpus = {
      "From: Plain <plain@example.org>\r\nSubject: plain\r\n\r\nHello.\r\n.\r\nFrom me Tue Dec 15 01:38:34 1992\r\n",
      "From: a@example.org\r\nSubject: attachment\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
      "--XYZ\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          Base64(binary) + "--XYZ--\r\n",
      "From: q@example.org\r\nSubject: qp\r\nMime-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 soft=\r\nbreak\r\n",
      "From: n@example.org\r\nSubject: nested\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
      "--B1\r\nContent-Type: text/plain\r\n\r\nForwarded:\r\n--B1\r\nContent-Type: message/rfc822\r\n\r\n"
      "From: inner@example.org\r\nSubject: inner\r\n\r\nInner body.\r\n--B1--\r\n",
      "From: big@example.org\r\nSubject: big\r\n\r\n" + big,
  };
  // The big message split into parts, as for a user who set a limit.
  SetSettingLong(kSettingSplitLimit, 24576);
  DovecotServer server;
  ASSERT_TRUE(server.Start(corpus));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
  EXPECT_EQ(server.MessagesLeft(), 0);

  std::vector<std::string> subjects = InSubjects();
  ASSERT_EQ(subjects.size(), 7u);
  EXPECT_EQ(subjects[0], "plain");
  EXPECT_EQ(subjects[1], "attachment");
  EXPECT_EQ(subjects[2], "qp");
  EXPECT_EQ(subjects[3], "nested");
  EXPECT_EQ(subjects[4], "big 1/3");
  EXPECT_EQ(subjects[6], "big 3/3");
  Toc* in = SystemMailbox(kMailboxIn);
  EXPECT_TRUE(in->summaries[1]->options & kOptionHasAttachments);

  std::string mailbox = ReadFile("IN.MBX");
  EXPECT_NE(mailbox.find("Hello.\r\n.\r\n>From me Tue Dec 15 01:38:34 1992\r\n"), std::string::npos);
  // The ISO-8859-1 text is stored in UTF-8.
  EXPECT_NE(mailbox.find("caf\xc3\xa9 softbreak"), std::string::npos);
  EXPECT_NE(mailbox.find("Attachment Converted: " + dir_ + "attach/data.bin"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir_ + "attach/data.bin"), binary);
  // Every summary points at a separator line.
  for (Summary* s : in->summaries) EXPECT_EQ(mailbox.compare(s->offset, 5, "From "), 0);
  EXPECT_EQ(in->summaries.back()->offset + in->summaries.back()->length, static_cast<int32_t>(mailbox.size()));
}

// A new data directory's first check of mail with attachments: every one is
// saved into the Attachments folder, made for it, without a single question
// or alert besides the new mail; names keep their spaces, and a file
// without a name gets the extension of its type.
TEST_F(PopDovecotTest, ANewDataDirectorySavesEveryAttachmentWithoutAQuestion) {
  ChooseNewSettingsFileDefaults();
  int dialogs = 0;
  SaveFileChooser previous = SetSaveFileChooser([&](const std::string&, const std::string&, const std::string&) {
    ++dialogs;
    return std::string();
  });
  std::mt19937 random(28);
  auto bytes = [&random](size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  };
  struct File {
    std::string contentType, disposition, name, data;
  };
  auto message = [](const std::string& subject, const std::vector<File>& files) {
    std::string text = "From: Ann Lee <ann@example.org>\r\nSubject: " + subject +
                       "\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b28\"\r\n\r\n"
                       "--b28\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe files.\r\n";
    for (const File& f : files)
      text += "--b28\r\nContent-Type: " + f.contentType + "\r\n" + f.disposition +
              "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(f.data);
    return text + "--b28--\r\n";
  };
  const std::string report = "Quartalsbericht f\xc3\xbcr Q3.pdf";
  std::vector<std::vector<File>> parts = {
      {{"application/pdf", "Content-Disposition: attachment;\r\n filename*=UTF-8''Quartalsbericht%20f%C3%BCr%20Q3.pdf\r\n",
        report, bytes(4000)},
       {"image/png; name=\"chart 1.png\"", "", "chart 1.png", bytes(3000)}},
      {{"text/calendar; method=REQUEST; charset=utf-8", "", "Invitation Design review.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"}},
      {{"application/zip; name=\"photos.zip\"", "", "photos.zip", bytes(20000)},
       {"image/jpeg; name=\"IMG 0001.jpg\"", "", "IMG 0001.jpg", bytes(9000)}},
      {{"application/octet-stream; name=\"data.bin\"", "", "data.bin", bytes(500)}},
      {{"application/octet-stream; name=\"data.bin\"", "", "data1.bin", bytes(700)}},
  };
  const std::vector<std::string> subjects = {"Q3", "Invitation: Design review", "Holiday", "Numbers", "More numbers"};
  std::vector<std::string> corpus;
  for (size_t i = 0; i < parts.size(); ++i) corpus.push_back(message(subjects[i], parts[i]));
  DovecotServer server;
  ASSERT_TRUE(server.Start(corpus));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  SetSaveFileChooser(previous);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
  EXPECT_EQ(InSubjects().size(), corpus.size());

  std::string folder = dir_ + "Attachments/";
  std::string mailbox = ReadFile("IN.MBX");
  size_t files = 0;
  for (const auto& message : parts) {
    for (const File& f : message) {
      ++files;
      EXPECT_EQ(ReadWholeFile(folder + f.name), f.data) << f.name;
      EXPECT_NE(mailbox.find("Attachment Converted: " + folder + f.name + "\r\n"), std::string::npos) << f.name;
      // Nothing of it stayed encoded in the message.
      EXPECT_EQ(mailbox.find(Base64(f.data).substr(0, 60)), std::string::npos) << f.name;
    }
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names.size(), files);
}

// Today's message shapes, made by Python's email package and in the forms
// webmail and desktop clients write: each is stored as readable text, once,
// and its files are the bytes Python finds.
TEST_F(PopDovecotTest, TodaysMessageShapesReadOnceAsTextWithTheirFiles) {
  if (RunProgram({"python3", "-c", "import email.policy"}) != 0) GTEST_SKIP() << "python3 is not installed";
  std::string corpus = dir_ + "corpus";
  mkdir(corpus.c_str(), 0755);
  ASSERT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/todays_mail.py", corpus}), 0);
  std::vector<std::string> messages;
  std::vector<Expected> expected;
  for (int n = 0;; ++n) {
    std::string eml = ReadWholeFile(corpus + "/" + std::to_string(n) + ".eml");
    if (eml.empty()) break;
    messages.push_back(eml);
    expected.push_back(ReadExpected(ReadWholeFile(corpus + "/" + std::to_string(n) + ".json")));
  }
  ASSERT_GE(messages.size(), 8u);

  DovecotServer server;
  Toc* in = FetchAll(server, messages);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->summaries.size(), messages.size());
  std::string mailbox = ReadFile("IN.MBX");

  for (size_t n = 0; n < messages.size(); ++n) {
    const Expected& e = expected[n];
    Summary* summary = in->summaries[n];
    EXPECT_EQ(summary->Subject(), e.subject);
    std::string stored = mailbox.substr(summary->offset, summary->length);
    std::string body = stored.substr(stored.find("\r\n\r\n") + 4);
    SCOPED_TRACE(e.subject + ":\n" + body);
    for (const char* markup : {"<html", "<p>", "</", "<div", "<b>"}) EXPECT_EQ(body.find(markup), std::string::npos);
    if (e.hasPlain) {
      // The plain version, once.
      size_t at = body.find(e.plain);
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) {
        EXPECT_EQ(body.find(e.plain, at + 1), std::string::npos);
      }
    }
    for (const std::string& phrase : e.phrases) EXPECT_NE(body.find(phrase), std::string::npos) << phrase;

    std::vector<std::string> paths = ConvertedPaths(body);
    size_t wanted = e.files.size() + (e.hasHtml ? 1 : 0);
    EXPECT_EQ(paths.size(), wanted);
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
    if (e.hasHtml) {
      EXPECT_TRUE(take(e.subject + ".html", e.html)) << "the HTML original";
    }
    // Flowed text, its part header gone, is known as such for display.
    EXPECT_EQ(summary->flowedText, e.flowed);
  }
  // ... and stays known in the table of contents.
  DestroyAllTocs();
  in = SystemMailbox(kMailboxIn);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->summaries.size(), messages.size());
  for (size_t n = 0; n < messages.size(); ++n) EXPECT_EQ(in->summaries[n]->flowedText, expected[n].flowed) << n;
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const Expected& e) { return e.flowed.flowed; }));
}

TEST_F(PopDovecotTest, LeavesMailOnTheServerWhenAsked) {
  // Has to be set before the fetch; the messages must then arrive in In and also stay on the
  // server.
  SetSettingNumber(kSwitchLeaveMailOnServer, 1);
  DovecotServer server;
  ASSERT_TRUE(server.Start({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n"}));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(server.MessagesLeft(), 2);
  EXPECT_EQ(InSubjects(), (std::vector<std::string>{"one", "two"}));
}

// Dovecot set to give each message its Maildir file name as its UIDL id: a
// new message delivered under the name of one fetched and deleted at the
// last check comes with that id again, and with the same size. It is
// fetched, never deleted unseen.
TEST_F(PopDovecotTest, ANewMessageUnderTheIdOfOneDeletedBeforeIsFetched) {
  DovecotServer server;
  server.settings = "pop3_uidl_format = %f\n";
  ASSERT_TRUE(server.Start({"Subject: one\r\n\r\nfirst\r\n"}));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  EXPECT_EQ(server.MessagesLeft(), 0);
  ASSERT_TRUE(server.AddMessage(0, "Subject: two\r\n\r\nagain\r\n"));
  CheckMail();
  EXPECT_EQ(server.MessagesLeft(), 0);
  EXPECT_EQ(InSubjects(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"You have new mail.", "You have new mail."}));
}

TEST_F(PopDovecotTest, ARefusedPasswordIsForgotten) {
  PopPassword() = "wrong";
  DovecotServer server;
  ASSERT_TRUE(server.Start({"Subject: one\r\n\r\n1\r\n"}));
  SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
  CheckMail();
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The alert quotes the failed command with a fixed text in place of the password.
  EXPECT_NE(ui().alerts[0].text.find("PASS <shhhh!  Don't tell anyone.>"), std::string::npos);
  // The optional has to be empty again, not merely an empty string, and the message must still be
  // on the server.
  EXPECT_FALSE(PopPassword().has_value());
  EXPECT_EQ(server.MessagesLeft(), 1);
}

// Where the fetch is killed, in message `killAt`.
enum class KillPoint {
  kMessageBegins,  // the messages before it stored, no QUIT sent
  kInsideText,     // part of its text in the mailbox file, past the buffer
  kBeforeRecords,  // its text stored and split into parts, no record written
  kAfterRecords,   // it and its records stored, its id not yet recorded
};

// Wraps a real message and passes each call on to it, except that it kills the process at the
// chosen point. SIGKILL cannot be caught, so no destructor runs and no buffer of the process is
// flushed, just as in a sudden end.
class KilledMessage : public PopIncomingMessage {
 public:
  KilledMessage(std::unique_ptr<PopIncomingMessage> real, KillPoint point) : real_(std::move(real)), point_(point) {}
  int FeedLine(const char* line, size_t length) override {
    fed_ += length;
    // The long message holds about 199000 bytes, so 150000 falls well inside its text. The check
    // comes before the call, so the line that crosses the limit is not handed on.
    if (point_ == KillPoint::kInsideText && fed_ > 150000) raise(SIGKILL);
    return real_->FeedLine(line, length);
  }
  int Finish() override { return real_->Finish(); }
  int Complete() override { return real_->Complete(); }
  void MarkWhole() override { real_->MarkWhole(); }
  // The two kill points lie on either side of the real Keep: before it the text is stored without
  // records, after it the records are there too but the caller has not yet got its answer.
  int Keep() override {
    if (point_ == KillPoint::kBeforeRecords) raise(SIGKILL);
    int kept = real_->Keep();
    if (point_ == KillPoint::kAfterRecords) raise(SIGKILL);
    return kept;
  }
  std::string From() const override { return real_->From(); }
  std::string Subject() const override { return real_->Subject(); }
  std::string Status() const override { return real_->Status(); }
  int32_t ConversionErrors() const override { return real_->ConversionErrors(); }

 private:
  std::unique_ptr<PopIncomingMessage> real_;
  KillPoint point_;
  size_t fed_ = 0;
};

// The In mailbox, with the process killed at `point` of message `killAt`.
class KilledMailDrop : public PopMailDrop {
 public:
  KilledMailDrop(int killAt, KillPoint point) : real_(CreateInMailDrop()), killAt_(killAt), point_(point) {}
  int Open() override { return real_->Open(); }
  std::unique_ptr<PopIncomingMessage> BeginMessage(int32_t listedSize, bool noDecode) override {
    // The count starts at 1, so a killAt of 4 means the fourth message begun. The others get the
    // real object without a wrapper.
    if (++begun_ != killAt_) return real_->BeginMessage(listedSize, noDecode);
    if (point_ == KillPoint::kMessageBegins) raise(SIGKILL);
    auto real = real_->BeginMessage(listedSize, noDecode);
    // A null from the real mail drop is passed on as null, so a refusal to begin the message is
    // not hidden by the wrapper.
    return real ? std::make_unique<KilledMessage>(std::move(real), point_) : nullptr;
  }
  int Sync() override { return real_->Sync(); }
  int64_t Size() override { return real_->Size(); }
  int CutBackTo(int64_t size) override { return real_->CutBackTo(size); }
  void Close(bool afterToldFailure) override { real_->Close(afterToldFailure); }
  void ShowNewMail() override {}

 private:
  std::unique_ptr<PopMailDrop> real_;
  int killAt_;
  KillPoint point_;
  int begun_ = 0;
};

TEST_F(PopDovecotTest, AFetchKilledMidwayLosesAndRepeatsNothing) {
  constexpr int kMessages = 6;
  constexpr int kKillAt = 4;
  // Message 4 is long: written past the mailbox buffer, and split in parts.
  std::string longBody;
  constexpr int kLongLines = 5000;
  // Numbered lines make each one unique, so a lost or doubled stretch can be seen later by
  // searching for single lines.
  for (int n = 1; n <= kLongLines; ++n) longBody += "numbered line " + std::to_string(n) + " of the long message\r\n";
  std::vector<std::string> corpus;
  for (int i = 1; i <= kMessages; ++i)
    corpus.push_back("From: s@example.org\r\nSubject: message " + std::to_string(i) + "\r\n\r\n" +
                     (i == kKillAt ? longBody : "Body " + std::to_string(i) + "\r\n"));
  const struct {
    const char* what;
    KillPoint point;
  } cases[] = {
      {"as message 4 begins", KillPoint::kMessageBegins},
      {"inside the text of message 4", KillPoint::kInsideText},
      {"message 4 stored, before its records", KillPoint::kBeforeRecords},
      {"message 4 and its records stored, before its id", KillPoint::kAfterRecords},
  };
  // Message 4 split into parts, as for a user who set a limit: the kill
  // comes while they are written.
  SetSettingLong(kSettingSplitLimit, 24576);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so the tables, the alerts, the mailbox file and its table of
    // contents are cleared first; a leftover from the case before would change the counts.
    DestroyAllTocs();
    ui().alerts.clear();
    WriteFile("IN.MBX", "");
    unlink((dir_ + "IN.toc").c_str());
    DovecotServer server;
    ASSERT_TRUE(server.Start(corpus));
    SetSettingText(kSettingPopAccount, ("alice@" + Loopback(server.port())).c_str());
    // The path depends on the account, so the setting has to be written before this line.
    unlink(UidFile::PathFor(Text(kSettingPopAccount)).c_str());  // a new server, nothing stored from it

    // The child has its own copy of memory but shares the files. Its hook and its tables therefore
    // never reach the parent, while what it wrote to disk does.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The hook is set in the child alone, so the parent's later CheckMail uses the ordinary mail
      // drop. The values are captured by copy.
      MailCheckHooks().mailDrop = [killAt = kKillAt, point = c.point]() -> std::unique_ptr<PopMailDrop> {
        return std::make_unique<KilledMailDrop>(killAt, point);
      };
      CheckMail();
      // Leaves at once without the exit handlers and the rest of the test, which belong to the
      // parent. Its status 0 is what the check on the signal below would reject.
      _exit(0);  // not reached when the kill came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Shows that the kill point was really reached: a child that finished its fetch or failed in
    // another way would not have died of SIGKILL.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(server.MessagesLeft(), kMessages);  // no QUIT: the server deleted nothing
    if (c.point != KillPoint::kMessageBegins) {  // the kill left a piece of message 4 behind
      EXPECT_NE(ReadFile("IN.MBX").find("numbered line 1 of"), std::string::npos);
    }

    // Drops what the parent holds in memory, so the second fetch has to work from the files that
    // the child left behind.
    DestroyAllTocs();
    CheckMail();
    // The restart asks nothing about the mailbox: the leftover went silently.
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
    EXPECT_EQ(server.MessagesLeft(), 0);
    std::vector<std::string> subjects = InSubjects();
    size_t parts = 0;
    // Adds 1 for each subject that starts with "message 4 ". The space at the end is needed: the
    // parts are named like "message 4 1/9".
    for (const std::string& subject : subjects) parts += subject.rfind("message 4 ", 0) == 0;
    // The number of parts is taken from the result and not fixed here, but with fewer than two the
    // split would not have been tested.
    ASSERT_GE(parts, 2u);
    std::vector<std::string> expected = {"message 1", "message 2", "message 3"};
    for (size_t k = 1; k <= parts; ++k)
      expected.push_back("message 4 " + std::to_string(k) + "/" + std::to_string(parts));
    expected.insert(expected.end(), {"message 5", "message 6"});
    // Comparing the whole list checks the order as well as the count, with the parts of message 4
    // in sequence between messages 3 and 5.
    EXPECT_EQ(subjects, expected);
    // The table of contents matches the mailbox file, every message once.
    std::string mailbox = ReadFile("IN.MBX");
    Toc* in = SystemMailbox(kMailboxIn);
    ASSERT_NE(in, nullptr);
    // The entries have to follow one another without gap or overlap, from 0 to the end of the
    // file. A piece left by the kill would show up as a gap or as extra bytes at the end.
    int32_t next = 0;
    for (Summary* s : in->summaries) {
      EXPECT_EQ(s->offset, next);
      EXPECT_EQ(mailbox.compare(s->offset, 5, "From "), 0);
      next = s->offset + s->length;
    }
    EXPECT_EQ(next, static_cast<int32_t>(mailbox.size()));
    // Message 4 is left out because its subjects carry part numbers; its text is sampled in the
    // next loop instead.
    for (int i : {1, 2, 3, 5, 6}) {
      std::string subject = "Subject: message " + std::to_string(i) + "\r\n";
      size_t first = mailbox.find(subject);
      EXPECT_NE(first, std::string::npos) << subject;
      EXPECT_EQ(mailbox.find(subject, first + 1), std::string::npos) << subject;
    }
    for (int n = 1; n <= kLongLines; n += 499) {
      std::string line = "numbered line " + std::to_string(n) + " of";
      size_t first = mailbox.find(line);
      EXPECT_NE(first, std::string::npos) << line;
      EXPECT_EQ(mailbox.find(line, first + 1), std::string::npos) << line;
    }
    // And the TOC file says the same: loaded again, it asks nothing.
    DestroyAllTocs();
    // The alert from the fetch is cleared, so that the check at the end sees only what loading the
    // table again brings up.
    ui().alerts.clear();
    in = SystemMailbox(kMailboxIn);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->summaries.size(), expected.size());
    EXPECT_TRUE(ui().alerts.empty());
  }
}

}  // namespace
