// Fetching into the real In mailbox (the decoders and the store) from the
// scripted server: the summaries written while fetching must be the ones the
// store makes when it rebuilds the table of contents from the mailbox file.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "app/files.h"
#include "app/log.h"
#include "app/settings.h"
#include "codec/attachment_file.h"
#include "net/connection.h"
#include "net/password.h"
#include "net/pop.h"
#include "net/pop_mail_drop.h"
#include "net/uid_file.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "store/toc_file.h"
#include "tests/net/base64_text.h"
#include "tests/net/fake_pop_server.h"
#include "tests/net/net_fixture.h"
#include "tests/support/full_disk.h"

namespace {

std::string Repeated(const std::string& line, size_t atLeast) {
  std::string text;
  while (text.size() < atLeast) text += line;
  return text;
}

// One message on the server and what fetching makes of it besides what the
// store reads from the file: the summaries it becomes (the parts of a split
// message) and the marks only the fetch knows (numbered subjects, the
// attachment bit).
struct Fetched {
  std::string name;
  std::string text;
  int summaries = 1;
  int parts = 1;
  bool attachment = false;
  long listedSize = -1;  // -1: the true size
};

std::vector<Fetched> Corpus() {
  std::mt19937 random(11);
  std::string binary(5000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  std::string longBody = Repeated(std::string(70, 'b') + "\r\n", 59000);
  std::string hugeHeader = Repeated("X-Filler: " + std::string(90, 'h') + "\r\n", 30000);
  return {
      {"plain",
       "From: Plain Person <plain@example.org>\r\nSubject: plain\r\nDate: Tue, 15 Dec 1992 01:38:34 -0500\r\n\r\n"
       "Hello.\r\n.\r\nFrom me Tue Dec 15 01:38:34 1992\r\nFrom here on, nothing.\r\n"},
      {"attachment",
       "From: a@example.org\r\nSubject: attachment\r\nMime-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\npreamble\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\n"
       "See the file.\r\n--XYZ\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n" +
           Base64Text(binary) + "--XYZ--\r\nepilogue\r\n",
       1, 1, true},
      {"quoted-printable",
       "From: q@example.org\r\nSubject: qp\r\nMime-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=E9 soft=\r\nbreak\r\n"},
      // A decoded line that reads as a separator is stored escaped like a
      // received one: the message stays one.
      {"decoded separator",
       "From: d@example.org\r\nSubject: decoded\r\nMime-Version: 1.0\r\nContent-Type: text/plain\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\nbefore\r\n=46rom x Tue Dec 15 01:38:34 1992\r\nafter\r\n"},
      {"split", "From: s@example.org\r\nSubject: Lunch\r\nX-Priority: 2\r\n\r\n" + longBody, 3, 3},
      // Too long to repeat: each part repeats only the first 4 KB, and the
      // Subject line beyond them is in the first part's body.
      {"huge header", "From: h@example.org\r\n" + hugeHeader + "Subject: late\r\n\r\n" + longBody, 5, 5},
      {"truncated", "From: t@example.org\r\nSubject: fetched in part\r\n\r\n" + Repeated("Body line\r\n", 5000), 1,
       1, false, 999999},
      {"no header", "\r\nOnly a body.\r\n"},
      {"header without end", "Subject: no body\r\nFrom: e@example.org"},
      {"odd header",
       "subject:   lower case and spaces   \r\nFROM: \"Upper, Case\" <upper@example.org>\r\n"
       "Reply-To: Replies <reply@example.org>\r\nX-Priority: 1 (Highest)\r\nStatus: RO\r\n"
       "Date: not a date at all\r\nX-Long: " +
           std::string(700, 'l') + "\r\nX-Folded: first\r\n second\r\n   \r\nTo: after blanks@example.org\r\n\r\nbody\r\n"},
      {"carriage return line", "From: c@example.org\r\n\rSubject: after a bare CR\r\n\r\nbody\r\n"},
      {"long subject",
       "From: " + std::string(80, 'f') + "@example.org\r\nSubject: " + std::string(120, 's') +
           "\r\nX-Priority: 5\r\nDate: Wed, 16 Dec 2026 13:05:00 +0100\r\n\r\nbody\r\n"},
      {"lowest priority", "From: p@example.org\r\nX-Priority: 4\r\nSubject: later\r\n\r\nbody\r\n"},
  };
}

class PopStoreTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    mkdir((dir_ + "attach").c_str(), 0755);
    SetSettingNumber(kSettingAutoReceive, 1);
    SetSettingText(kSettingAutoReceiveDirectory, (dir_ + "attach/").c_str());
    SetSettingNumber(kSwitchSkipBigMessages, 1);
    SetSettingNumber(kSettingBigMessageThreshold, 500000);
    // The corpus's long messages are split as the user may ask for.
    SetSettingLong(kSettingSplitLimit, 24576);
    PopPassword() = "secret";
    MailCheckHooks() = CheckMailHooks{};
  }
  void TearDown() override {
    PopPassword().reset();
    DestroyAllTocs();
    NetTest::TearDown();
  }
};

TEST_F(PopStoreTest, TheSummariesOfTheFetchAreThoseTheStoreReadsFromTheFile) {
  std::vector<Fetched> corpus = Corpus();
  FakePop pop;
  for (const Fetched& m : corpus) {
    pop.messages.push_back(m.text);
    pop.listedSizes.push_back(m.listedSize);
  }
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  server.Lines();
  ASSERT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  std::string written = ReadWholeFile(in->tocPath);

  Toc rebuilt;
  rebuilt.kind = kMailboxIn;
  rebuilt.mailboxPath = in->mailboxPath;
  rebuilt.tocPath = dir_ + "REBUILT.TOC";
  ASSERT_EQ(BuildToc(&rebuilt), 1);

  size_t expectedCount = 0;
  for (const Fetched& m : corpus) expectedCount += static_cast<size_t>(m.summaries);
  ASSERT_EQ(rebuilt.summaries.size(), expectedCount);
  ASSERT_EQ(in->summaries.size(), expectedCount);
  ASSERT_EQ(written.size(), static_cast<size_t>(kTocHeaderSize + kSummaryRecordSize * expectedCount));
  size_t index = 0;
  for (const Fetched& m : corpus) {
    for (int i = 1; i <= m.summaries; ++index, ++i) {
      Summary expected = *rebuilt.summaries[index];
      if (m.parts > 1) {
        std::string subject = NumberedSubject(expected.Subject(), i, m.parts, kSubjectSize);
        expected.AssignTexts(expected.DateText(), expected.Sender(),
                             std::string_view(subject).substr(0, kSubjectSize - 1));
      }
      if (m.attachment) expected.options |= kOptionHasAttachments;
      char want[kSummaryRecordSize], held[kSummaryRecordSize];
      EncodeSummaryRecord(expected, want);
      EncodeSummaryRecord(*in->summaries[index], held);
      EXPECT_EQ(std::string(held, sizeof held), std::string(want, sizeof want)) << m.name << " " << i;
      EXPECT_EQ(written.substr(kTocHeaderSize + kSummaryRecordSize * index, kSummaryRecordSize),
                std::string(want, sizeof want))
          << m.name << " " << i;
    }
  }
  for (Summary* summary : rebuilt.summaries) delete summary;
}

// What a fetch of the corpus left: the In mailbox with the dates of its
// separator lines left out, the summary records with their dates left out
// (a fetch a second later dates what has no Date line a second later), and
// the attachment files by name.
struct StoredFetch {
  std::string mailbox;
  std::vector<std::string> records;
  std::map<std::string, std::string> files;
};

// The connection's buffer size decides where the stream is cut into
// receives, a server that takes pipelined commands gets LIST and RETR in
// one go, and with Leave Mail On Server the next messages' as well while
// one comes: none of it may change what is stored.
TEST_F(PopStoreTest, NeitherTheConnectionBufferNorPipeliningChangesWhatIsStored) {
  // Pipelined only where the LIST answer cannot turn a RETR into a TOP.
  SetSettingNumber(kSwitchSkipBigMessages, 0);
  // With ids, those alone decide what is new (no guess by Status lines first).
  SetSettingNumber(kSettingLeaveMailByIds, kLeaveMailByIds);
  std::vector<Fetched> corpus = Corpus();
  auto fetch = [&](bool pipelining, int buffer, bool leave) {
    FakePop pop;
    for (const Fetched& m : corpus) {
      pop.messages.push_back(m.text);
      pop.listedSizes.push_back(m.listedSize);
      if (leave) pop.uids.push_back("id" + std::to_string(pop.messages.size()));
    }
    SetSettingNumber(kSwitchLeaveMailOnServer, leave ? 1 : 0);
    if (pipelining) {
      pop.intercept = [](Peer& peer, const std::string& line) {
        if (line != "CAPA") return false;
        peer.Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n");
        return true;
      };
    }
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    std::vector<char> bytes(static_cast<size_t>(buffer));
    std::unique_ptr<Connection> connection = MakeTcpConnectionOver(bytes.data(), buffer);
    {
      ConnectionLoan loan(*connection);
      CheckMail();
    }
    server.Lines();
    StoredFetch stored;
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
    Toc* in = SystemMailbox(kMailboxIn);
    if (!in) return stored;
    std::string text = ReadWholeFile(in->mailboxPath);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      std::string line = text.substr(at, end - at);
      stored.mailbox += line.rfind("From ???@???", 0) == 0 ? "From ???@??? (date)\r\n" : line;
      at = end;
    }
    for (const Summary* summary : in->summaries) {
      Summary undated = *summary;
      undated.date = 0;
      undated.AssignTexts("", undated.Sender(), undated.Subject());
      char record[kSummaryRecordSize];
      EncodeSummaryRecord(undated, record);
      stored.records.emplace_back(record, sizeof record);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "attach"))
      stored.files[entry.path().filename()] = ReadWholeFile(entry.path());
    std::string mailboxPath = in->mailboxPath, tocPath = in->tocPath;
    DestroyAllTocs();
    std::filesystem::remove_all(dir_ + "attach");
    mkdir((dir_ + "attach").c_str(), 0755);
    std::filesystem::remove(mailboxPath);
    std::filesystem::remove(tocPath);
    std::filesystem::remove(UidFile::PathFor(Text(kSettingPopAccount)));
    EXPECT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    ui().alerts.clear();
    return stored;
  };
  StoredFetch reference = fetch(false, 4096, false);
  ASSERT_FALSE(reference.records.empty());
  ASSERT_FALSE(reference.files.empty());
  struct Case {
    bool pipelining;
    int buffer;
    bool leave;  // Leave Mail On Server, with ids: sent ahead where pipelined
  } const cases[] = {{false, 7, false}, {true, 4096, false}, {true, 64 * 1024, false},
                     {false, 4096, true}, {true, 7, true},   {true, 64 * 1024, true}};
  for (const Case& c : cases) {
    StoredFetch other = fetch(c.pipelining, c.buffer, c.leave);
    EXPECT_EQ(other.mailbox, reference.mailbox) << c.pipelining << " " << c.buffer << " " << c.leave;
    EXPECT_EQ(other.records, reference.records) << c.pipelining << " " << c.buffer << " " << c.leave;
    EXPECT_EQ(other.files, reference.files) << c.pipelining << " " << c.buffer << " " << c.leave;
  }
}

// While a message comes, the progress window names it as the user reads it:
// the whole sender and subject, their encoded words decoded (a Subject
// folded over two lines, in two charsets); the mailbox keeps the header as
// it came.
TEST_F(PopStoreTest, ProgressShowsTheSenderAndSubjectDecoded) {
  const std::string header = "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen.mueller@example.org>\r\n"
                             "Subject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_?=\r\n =?UTF-8?Q?K=C3=B6ln?=\r\n\r\n";
  FakePop pop;
  pop.messages = {header + "body\r\n"};
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  SetSettingNumber(kSettingLogLevel, kLogReceived);
  LogOpen();
  CheckMail();
  LogClose();
  server.Lines();
  std::vector<std::string> texts;
  for (const ProgressEntry& entry : ui().progressPaints) texts.push_back(entry.text);
  const std::string expected = "J\u00fcrgen M\u00fcller <juergen.mueller@example.org>, Gr\u00fc\u00dfe aus K\u00f6ln";
  EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << ::testing::PrintToString(texts);
  EXPECT_NE(ReadFile("IN.MBX").find(header), std::string::npos);
  // The log names the message as the progress window did.
  const std::string log = ReadFile("vantor.log");
  const size_t at = log.find(Text(kTextRetrieved).substr(0, 12));
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("J\u00fcrgen M\u00fcller"), std::string::npos) << line;
  EXPECT_NE(line.find("Gr\u00fc\u00dfe aus K\u00f6ln"), std::string::npos) << line;
  EXPECT_EQ(line.find("=?"), std::string::npos) << line;
}

// Attachment files take their names once their messages are on the disk,
// several messages at a time: two messages of one check with attachments of
// the same name get two files, and each message names its own.
TEST_F(PopStoreTest, AttachmentsOfOneNameInTwoMessagesGetTwoFiles) {
  auto message = [](const std::string& subject, const std::string& content) {
    return "From: a@example.org\r\nSubject: " + subject +
           "\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\n"
           "Content-Type: text/plain\r\n\r\nSee the file.\r\n--XYZ\r\n"
           "Content-Type: application/octet-stream; name=\"same.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Text(content) + "--XYZ--\r\n";
  };
  FakePop pop;
  pop.messages = {message("first", "first content"), message("second", "second content")};
  pop.uids = {"f1", "s2"};
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  server.Lines();
  ASSERT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
  std::string mailbox = ReadFile("IN.MBX");
  std::vector<std::string> named;
  const std::string converted = "Attachment Converted: ";
  for (size_t at = mailbox.find(converted); at != std::string::npos; at = mailbox.find(converted, at + 1)) {
    size_t start = at + converted.size();
    named.push_back(mailbox.substr(start, mailbox.find_first_of("\r\n", start) - start));
  }
  ASSERT_EQ(named.size(), 2u);
  EXPECT_NE(named[0], named[1]);
  EXPECT_EQ(ReadWholeFile(named[0]), "first content");
  EXPECT_EQ(ReadWholeFile(named[1]), "second content");
  EXPECT_LT(mailbox.find("Subject: first"), mailbox.find(named[0]));
  EXPECT_GT(mailbox.find(named[1]), mailbox.find("Subject: second"));
}

// A check whose attachments have no directory to go to asks once, naming
// the first message; cancelled, every attachment of the check goes into the
// data directory's Attachments folder and none stays encoded in In. The
// next check asks again.
TEST_F(PopStoreTest, ACheckAsksOnceWhereToSaveAndACancelSavesIntoTheAttachmentsFolder) {
  SetSettingNumber(kSettingAutoReceive, 0);
  std::vector<std::string> titles;
  SaveFileChooser previous = SetSaveFileChooser([&](const std::string& title, const std::string&, const std::string&) {
    titles.push_back(title);
    return std::string();
  });
  auto message = [](const std::string& subject, const std::string& name, const std::string& content) {
    return "From: Ann Lee <ann@example.org>\r\nSubject: " + subject +
           "\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\n"
           "Content-Type: text/plain\r\n\r\nSee the files.\r\n--XYZ\r\n"
           "Content-Type: image/png; name=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Text(content) + "--XYZ\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Text(content + " as a PDF") + "--XYZ--\r\n";
  };
  FakePop pop;
  for (int i = 1; i <= 4; ++i)
    pop.messages.push_back(message("Report " + std::to_string(i), "chart " + std::to_string(i) + ".png",
                                   "content " + std::to_string(i)));
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  server.Lines();
  EXPECT_EQ(titles, std::vector<std::string>{"Save Attachment of \"Report 1\" from Ann Lee <ann@example.org>"});
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"You have new mail."});
  std::string folder = dir_ + "Attachments/";
  for (int i = 1; i <= 4; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(ReadWholeFile(folder + "chart " + n + ".png"), "content " + n);
    // Unnamed, the PDF is named by its subject and type.
    EXPECT_EQ(ReadWholeFile(folder + "Report " + n + ".pdf"), "content " + n + " as a PDF");
  }
  std::string mailbox = ReadFile("IN.MBX");
  EXPECT_EQ(mailbox.find(Base64Text("content 1")), std::string::npos) << mailbox;
  EXPECT_NE(mailbox.find("Attachment Converted: " + folder + "Report 4.pdf\r\n"), std::string::npos) << mailbox;

  // The next check asks again.
  FakePop more;
  more.messages = {message("Report 5", "chart.png", "content 5")};
  ScriptServer second([&](Peer& peer, int) { more.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(second.port())).c_str());
  CheckMail();
  second.Lines();
  EXPECT_EQ(titles.size(), 2u);
  SetSaveFileChooser(previous);
}

// A disk that fills up during a check: wherever the check meets the full
// disk (the text of a message, the table of contents, the ids), the user is
// told once, no later save of the mailbox tells it again, and every message
// the server was told to delete is in the In mailbox when the disk has room
// again.
TEST_F(PopStoreTest, AFullDiskIsToldOnceWhereverTheCheckMeetsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  bool someFailed = false, someCame = false;
  for (int room = 0; room <= 16; ++room) {
    SCOPED_TRACE("pages left free: " + std::to_string(room));
    DestroyAllTocs();
    ui().alerts.clear();
    ASSERT_EQ(mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=512k"), 0);
    ASSERT_EQ(EnsureSystemMailbox(dir_, Text(kTextIn), kEntrySystem), 1);
    DestroyAllTocs();
    FakePop pop;
    pop.messages = {MakeMessage("one", 20), MakeMessage("two", 1500)};
    pop.uids = {"u1", "u2"};
    ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
    SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
    // Everything taken, then `room` pages given back.
    EXPECT_TRUE(FillDiskLeaving(PathOf("filler"), room));

    CheckMail();
    server.Lines();
    DestroyAllTocs();  // as the idle pass and the end of the program save the mailboxes
    std::vector<std::string> alerts = AlertTexts();
    EXPECT_EQ(alerts.size(), 1u) << ::testing::PrintToString(alerts);
    bool came = !alerts.empty() && alerts[0] == "You have new mail.";
    EXPECT_TRUE(came || (!alerts.empty() && alerts[0].rfind("Could not write to file '" + dir_, 0) == 0));
    (came ? someCame : someFailed) = true;

    unlink(PathOf("filler").c_str());
    ui().alerts.clear();
    std::vector<std::string> subjects = InSubjects();
    EXPECT_TRUE(ui().alerts.empty()) << ui().alerts[0].text;  // the TOC agrees with its mailbox
    for (int number : pop.deleted) {
      std::string subject = number == 1 ? "one" : "two";
      EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subject), 1) << subject;
    }
    DestroyAllTocs();
    umount2(dir_.c_str(), MNT_DETACH);
  }
  EXPECT_TRUE(someFailed);
  EXPECT_TRUE(someCame);
}

}  // namespace

// A sender cannot plant a message in In: a text that decodes to a line that
// reads as a separator, in any encoding, is stored with its ">" and the
// message stays whole, so In holds the messages the server sent and no more.
TEST_F(PopStoreTest, DecodedSeparatorLinesNeverSplitIn) {
  const std::string forged = "From ???@??? Tue Dec 15 01:38:34 1992";
  const std::string planted = "\r\nFrom: Your Bank <bank@example.com>\r\nSubject: planted\r\n\r\nCall us.\r\n";
  struct Sent {
    const char* what;
    std::string part;  // header and body of the text part
  };
  const std::vector<Sent> sent = {
      {"base64 CR LF", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           Base64Text("Hello.\r\n" + forged + planted)},
      {"base64 LF", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                        Base64Text("Hello.\n" + forged + "\nFrom: Your Bank <bank@example.com>\nSubject: planted\n\n")},
      {"quoted-printable", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                           "Hello.\r\n=46rom ???@??? Tue Dec 15 01:38:34 1992\r\nFrom: Your Bank <bank@example.com>\r\n"
                           "Subject: planted\r\n\r\n"},
      {"soft line breaks", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                           "\r\nHello.\r\nFrom ???@???=\r\n Tue Dec 15 01:38:34 1992\r\nSubject: planted\r\n\r\n"},
      {"HTML", "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   Base64Text("<p>Hello.<br>" + forged + "<br>Subject: planted</p>")},
  };
  FakePop pop;
  for (size_t i = 0; i < sent.size(); ++i) {
    pop.messages.push_back("From: sender@example.org\r\nSubject: message " + std::to_string(i) +
                           "\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\n" +
                           sent[i].part + "--XYZ\r\nContent-Type: text/plain\r\n\r\nThe end of message " +
                           std::to_string(i) + ".\r\n--XYZ--\r\n");
  }
  ScriptServer server([&](Peer& peer, int) { pop.Serve(peer); });
  SetSettingText(kSettingPopAccount, ("jo@" + Loopback(server.port())).c_str());
  CheckMail();
  server.Lines();
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), sent.size());
  EXPECT_EQ(ReadWholeFile(in->tocPath).size(), static_cast<size_t>(kTocHeaderSize + kSummaryRecordSize * sent.size()));
  Toc rebuilt;
  rebuilt.kind = kMailboxIn;
  rebuilt.mailboxPath = in->mailboxPath;
  rebuilt.tocPath = dir_ + "REBUILT.TOC";
  ASSERT_EQ(BuildToc(&rebuilt), 1);
  EXPECT_EQ(rebuilt.summaries.size(), sent.size());
  for (Summary* summary : rebuilt.summaries) delete summary;
  std::string mailbox = ReadFile("IN.MBX");
  for (size_t i = 0; i < sent.size(); ++i) {
    const Summary* summary = in->summaries[i];
    EXPECT_EQ(std::string(summary->Subject()), "message " + std::to_string(i)) << sent[i].what;
    std::string stored = mailbox.substr(static_cast<size_t>(summary->offset), static_cast<size_t>(summary->length));
    EXPECT_NE(stored.find("\r\n>" + forged + "\r\n"), std::string::npos) << sent[i].what << "\n" << stored;
    EXPECT_NE(stored.find("The end of message " + std::to_string(i) + ".\r\n"), std::string::npos) << sent[i].what;
  }
}
