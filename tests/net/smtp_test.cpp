/*
 * Drives SmtpSession over a loopback connection against a scripted server and checks three things:
 * the commands the server received, the message text as it crossed the wire, and the alerts shown
 * to the user. A test sets the replies in a FakeSmtp, builds messages with Message and hands both
 * to Run, which opens the session, says hello, sends the messages in turn and closes. Serve
 * records the DATA sections in the same FakeSmtp, so a test reads them after Run has returned.
 * Settings, alerts and the SMTP services are shared state, which the fixture puts in order around
 * each test. A few tests bring their own server script or call the date, zone and host functions
 * directly.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "app/alerts.h"
#include "app/log.h"
#include "app/text_format.h"
#include "codec/quoted_printable.h"
#include "mailtext/message_options.h"
#include "net/date_line.h"
#include "net/password.h"
#include "net/server_security.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"
#include "tests/net/script_server.h"

namespace {

using Lines = std::vector<std::string>;

// An SMTP server that takes whatever it is given; a test changes replies.
struct FakeSmtp {
  // Continuation lines have a hyphen after the code and the last line a blank, so the client must
  // read all three lines before it may speak.
  std::string greeting = "220-mail.example.org ESMTP\r\n220-second line\r\n220 ready\r\n";
  std::string rcptReply = "250 ok\r\n";
  std::string endReply = "250 2.0.0 queued\r\n";
  // The reply to EHLO; empty: a server of the first protocol, which knows only HELO.
  std::string ehloReply;
  // After its go-ahead for STARTTLS the server talks on in plain text.
  bool plainAfterStartTls = false;
  // Looked for anywhere in the RCPT line, so an address that contains this text is refused as
  // well; empty refuses nobody.
  std::string refusedRecipient;  // gets 550
  // Counted afresh for each connection. With 2, the third MAIL on a connection gets 452; with 0
  // the very first one does.
  int messagesPerConnection = 1000;
  // The server gives its go-ahead for DATA, reads one line and closes without a final reply.
  bool dropInData = false;
  std::vector<std::string> data;  // the DATA sections received, unstuffed
  std::vector<std::string> rawData;  // as on the wire

  // Plays one connection until QUIT, a scripted close or the end of the client's input. The
  // message count is local and starts at 0 for each connection, while data and rawData keep
  // growing across connections.
  void Serve(Peer& peer) {
    peer.Send(greeting);
    std::string line;
    int messages = 0;
    while (peer.ReadLine(line)) {
      // "MAIL FROM:<a@b>" yields MAIL and "RCPT TO:<a@b>" yields RCPT. A bare "QUIT" has neither
      // blank nor colon; find_first_of then returns npos and substr takes the whole line.
      std::string verb = line.substr(0, line.find_first_of(" :"));
      // With an empty ehloReply, EHLO drops through to the last branch and gets 500, which is what
      // makes the client fall back to HELO.
      if (verb == "EHLO" && !ehloReply.empty()) {
        peer.Send(ehloReply);
      } else if (verb == "STARTTLS" && plainAfterStartTls) {
        // Both lines leave in one Send, so plain text follows the go-ahead at the point where the
        // client expects the server's side of the handshake.
        peer.Send("220 go ahead\r\n250 no handshake here\r\n");
        // What the client sends now is its handshake, no command.
        peer.Close();
        return;
      } else if (verb == "HELO" || verb == "RSET") {
        peer.Send("250 ok\r\n");
      } else if (verb == "MAIL") {
        // Only messages whose DATA section was completed count towards the limit; a MAIL that led
        // nowhere does not.
        peer.Send(messages >= messagesPerConnection ? "452 4.5.3 Too many messages\r\n" : "250 ok\r\n");
      } else if (verb == "RCPT") {
        peer.Send(!refusedRecipient.empty() && line.find(refusedRecipient) != std::string::npos
                      ? "550 5.1.1 no such user\r\n"
                      : rcptReply);
      } else if (verb == "DATA") {
        peer.Send("354 go ahead\r\n");
        // Leaves before anything is recorded, so data stays empty for a dropped message.
        if (dropInData) {
          peer.ReadLine(line);
          peer.Close();
          return;
        }
        std::string raw, l;
        // Taken while DATA itself is the last recorded line. Cutting the list back to this length
        // drops the text lines and the final dot but keeps DATA, so tests can compare whole
        // command lists.
        size_t commands = peer.lines.size();
        while (peer.ReadLine(l) && l != ".") raw += l + "\r\n";
        peer.lines.resize(commands);  // the lines of the data are not commands
        rawData.push_back(raw);
        // Takes one leading dot off each line, so "..hidden" becomes ".hidden". getline splits at
        // LF and leaves the CR in place; adding "\n" therefore restores the full CR LF.
        std::string unstuffed;
        std::istringstream in(raw);
        while (std::getline(in, l)) unstuffed += (l.rfind(".", 0) == 0 ? l.substr(1) : l) + "\n";
        data.push_back(unstuffed);
        // Counted before the final reply goes out, so a message refused by endReply uses up the
        // connection's allowance too.
        ++messages;
        peer.Send(endReply);
      } else if (verb == "QUIT") {
        peer.Send("221 bye\r\n");
        return;
      } else {
        peer.Send("500 what\r\n");
      }
    }
  }
};

// Fixture for the session tests: fixed account, fixed zone, no POP password and no nickname
// lookup, so that the expected command lists and header lines can be written out in full.
class SmtpTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    SmtpServicesInUse().expandNicknames = nullptr;
    SetSettingText(kSettingPopAccount, "jo@mailhost");
    // EST5 names no daylight saving time, so date lines end in -0500 in July as in January and the
    // tests don't depend on the day they run.
    SetSettingText(kSettingTimeZone, "EST5");
    ForgetLocalZone();
    PopPassword().reset();
    // One byte less than the buffer is offered. The buffer starts out zeroed, so its last byte
    // remains a terminator even if the name fills the rest.
    gethostname(hostName, sizeof hostName - 1);
  }
  void TearDown() override {
    // The nickname test installs a function here; a fresh SmtpServices keeps it from reaching the
    // tests that follow.
    SmtpServicesInUse() = SmtpServices{};
    ForgetLocalZone();
    PopPassword().reset();
    NetTest::TearDown();
  }
  // The sender matches the account from SetUp, which is why MAIL FROM:<jo@mailhost> turns up in
  // most expected lists. A body should bring its own final CR LF, as the default does.
  static SmtpMessage Message(const std::string& to, const std::string& body = "Hello.\r\n") {
    SmtpMessage m;
    m.to = to;
    m.from = "Jo <jo@mailhost>";
    m.subject = "Greetings";
    m.body = body;
    return m;
  }
  // One run over one connection; the results of SendMessage per message.
  std::vector<int> Run(FakeSmtp& smtp, std::vector<SmtpMessage>& messages, Lines* lines = nullptr,
                       int connections = 1) {
    // The server is declared before the session and so outlives it. A test in which the session
    // reconnects must ask for as many connections as it will use.
    ScriptServer server([&](Peer& peer, int) { smtp.Serve(peer); }, connections);
    std::vector<int> results;
    SmtpSession session;
    // If connecting or greeting fails, the results stay empty, which is how a test tells "no
    // message was tried" from a message that failed with -1. A failed message does not end the
    // loop; the next one is still tried.
    if (session.Open(Loopback(server.port())) == 1 && session.Hello() >= 0)
      for (auto& m : messages) results.push_back(session.SendMessage(m));
    // QUIT goes out here, so the recorded lines are fetched afterwards; the expected lists of
    // successful runs end in QUIT.
    session.Close();
    EXPECT_EQ(ClaimedConnection(), nullptr);  // also after a reconnection
    if (lines) *lines = server.Lines();
    return results;
  }
  // The header lines of a received message (up to the empty line).
  static Lines HeaderOf(const std::string& data) {
    Lines header;
    std::istringstream in(data);
    std::string line;
    // The empty line shows up as a lone CR, because getline removes only the LF. A folded field
    // yields several entries, the later ones beginning with a blank, so an index counts lines and
    // not fields.
    while (std::getline(in, line) && line != "\r" && !line.empty()) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      header.push_back(line);
    }
    return header;
  }
  // 257 zero bytes: up to 256 of name and the terminator.
  char hostName[257] = "";
};

TEST_F(SmtpTest, TheDialogueBccFirstAndNeverInTheHeader) {
  FakeSmtp smtp;
  SmtpMessage m = Message("\"Ann Smith\" <ann@a.org>, (Boss, the big one) boss@b.org");
  m.bcc = "hidden@c.org";
  m.cc = "carl@d.org";
  m.priority = 2;
  std::vector<SmtpMessage> messages{m};
  Lines lines;
  EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{1});
  // EHLO is refused with 500 by the default server, hence the HELO after it. Bcc comes first, then
  // To, then Cc.
  EXPECT_EQ(lines, (Lines{std::string("EHLO ") + hostName, std::string("HELO ") + hostName, "RSET",
                          "MAIL FROM:<jo@mailhost>",
                          "RCPT TO:<hidden@c.org>", "RCPT TO:<ann@a.org>", "RCPT TO:<boss@b.org>",
                          "RCPT TO:<carl@d.org>", "DATA", "QUIT"}));
  ASSERT_EQ(smtp.data.size(), 1u);
  Lines header = HeaderOf(smtp.data[0]);
  // The exact count catches an extra field as well as a missing one, and makes the fixed indexes
  // below valid.
  ASSERT_EQ(header.size(), 11u) << smtp.data[0];
  EXPECT_EQ(header[0], "X-Sender: jo@mailhost (Unverified)");
  EXPECT_EQ(header[1], "Mime-Version: 1.0");
  EXPECT_EQ(header[2], "Content-Type: text/plain; charset=\"us-ascii\"");
  EXPECT_EQ(header[3], "X-Priority: 2 (High)");
  EXPECT_EQ(header[4].rfind("Date: ", 0), 0u);
  // The last six characters are the blank and the offset, which follows from the EST5 zone of the
  // fixture.
  EXPECT_EQ(header[4].substr(header[4].size() - 6), " -0500");
  EXPECT_EQ(header[5].rfind("Message-ID: <", 0), 0u);
  EXPECT_EQ(header[6], "To: \"Ann Smith\" <ann@a.org>, (Boss, the big one) boss@b.org");
  EXPECT_EQ(header[7], "From: Jo <jo@mailhost>");
  EXPECT_EQ(header[8], "Subject: Greetings");
  EXPECT_EQ(header[9], "Cc: carl@d.org");
  EXPECT_EQ(header[10], "X-Mailer: <PC Vantor Version 1.4>");
  // Searches the whole section, body included, so the blind recipient may not show up anywhere in
  // what the others receive.
  EXPECT_EQ(smtp.data[0].find("hidden"), std::string::npos);
  // Run takes the messages by reference, so what SendMessage writes back is visible here: the date
  // line exactly as sent and a send time other than 0.
  EXPECT_EQ(messages[0].dateLine, header[4]);
  EXPECT_NE(messages[0].sentDate, 0);
  EXPECT_TRUE(ui().alerts.empty());
}

// The progress window tells the user what happens in words; the commands
// themselves are for the log.
TEST_F(SmtpTest, ProgressSaysWhatHappensInWordsTheLogKeepsTheCommands) {
  SetSettingText(kSettingLogLevel, "48");  // progress texts and lines sent
  // The log has to be open before the run to catch its lines, and is closed again before it is
  // read back from disk.
  ASSERT_EQ(LogOpen(), 0);
  FakeSmtp smtp;
  std::vector<SmtpMessage> messages{Message("Ann <ann@a.org>")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{1});
  ProgressClose();
  LogClose();
  std::vector<std::string> texts;
  // One text may be painted several times in a row; such repeats are folded into one entry to keep
  // the failure output readable.
  for (const ProgressEntry& entry : ui().progressPaints)
    if (texts.empty() || texts.back() != entry.text) texts.push_back(entry.text);
  for (const char* words : {"Greeting the SMTP server", "Preparing the next message", "Sending from jo@mailhost",
                            "Sending to ann@a.org", "Sending the message text", "Greetings",
                            "Ending the session with the server"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), words), texts.end()) << words << " in "
                                                                          << ::testing::PrintToString(texts);
  // rfind with position 0 matches only at the start, so this rejects a text that begins with a
  // command, not one that mentions it further on.
  for (const std::string& text : texts)
    for (const char* command : {"EHLO", "HELO", "RSET", "MAIL FROM", "RCPT TO", "DATA", "QUIT"})
      EXPECT_NE(text.rfind(command, 0), 0u) << text;
  std::string log = ReadFile("vantor.log");
  // The opening quote is part of the search text but the closing one is not, so whatever the log
  // writes after the command does not matter.
  for (const char* sent : {"Sent: \"MAIL FROM:<jo@mailhost>", "Sent: \"RCPT TO:<ann@a.org>", "Sent: \"QUIT"})
    EXPECT_NE(log.find(sent), std::string::npos) << sent << " in " << log;
}

// What today's providers require of a header: a Message-ID on every
// message, names and subjects outside ASCII as encoded words (never raw
// 8-bit), no local paths and no ports.
TEST_F(SmtpTest, HeadersAsProvidersRequireThem) {
  SetSettingText(kSettingPopAccount, "jo@mail.example.org:1110");
  WriteFile("r\xc3\xa9sum\xc3\xa9.txt", "text\r\n");
  WriteFile("plain.txt", "text\r\n");
  FakeSmtp smtp;
  SmtpMessage m = Message("J\xc3\xb6rg M\xc3\xbcller <jm@a.org>, \"Plain, Name\" <p@a.org>");
  m.from = "Ren\xc3\xa9 <rene@example.org>";
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows; "\x9fe" would be read as a single, too large value.
  m.subject = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln";
  m.cc = "carl@d.org (Carl \xe2\x82\xac)";
  m.attachments = PathOf("r\xc3\xa9sum\xc3\xa9.txt") + "; " + PathOf("plain.txt") + ";";
  m.options = 0x0100;  // MIME
  std::vector<SmtpMessage> messages{m, Message("ann@a.org")};
  EXPECT_EQ(Run(smtp, messages), (std::vector<int>{1, 1}));
  ASSERT_EQ(smtp.data.size(), 2u);
  Lines header = HeaderOf(smtp.data[0]);
  // Reading the bytes as unsigned char matters: where plain char is signed, 0xC3 would be negative
  // and pass as less than 128.
  for (const std::string& line : header)
    for (unsigned char c : line) EXPECT_LT(c, 128) << line;
  // Holds header by reference, so once header is assigned the second message's lines further down,
  // the same function searches those. It returns the first match without the field name.
  auto find = [&header](const std::string& name) {
    for (const std::string& line : header)
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return std::string("(none)");
  };
  EXPECT_EQ(find("X-Sender"), "jo@mail.example.org (Unverified)");
  // Only the name outside ASCII becomes an encoded word. The address beside it stays readable, and
  // the ASCII name keeps its quotes because of its comma.
  EXPECT_EQ(find("To"), "=?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <jm@a.org>, \"Plain, Name\" <p@a.org>");
  EXPECT_EQ(find("From"), "=?UTF-8?B?UmVuw6k=?= <rene@example.org>");
  EXPECT_EQ(find("Subject"), "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=");
  EXPECT_EQ(find("Cc"), "carl@d.org (=?UTF-8?B?Q2FybCDigqw=?=)");
  // Files are listed by bare name. The first encoded word holds the name together with its
  // separating semicolon, while the semicolon that ended the list is dropped.
  EXPECT_EQ(find("X-Attachments"), "=?UTF-8?B?csOpc3Vtw6kudHh0Ow==?= plain.txt");
  EXPECT_EQ(smtp.data[0].find(dir_), std::string::npos);
  // Every message its own Message-ID, named by the return address's domain
  // when the host's name is no full domain name.
  std::string id = find("Message-ID");
  std::string domain = strchr(hostName, '.') ? hostName : "example.org";
  EXPECT_EQ(id.front(), '<');
  EXPECT_EQ(id.substr(id.find('@')), "@" + domain + ">");
  header = HeaderOf(smtp.data[1]);
  EXPECT_NE(find("Message-ID"), id);
  EXPECT_EQ(find("Message-ID").substr(0, 1), "<");
}

TEST_F(SmtpTest, LongReplyLinesAreReadWhole) {
  // The greeting's first 128 bytes are "220-" and 124 times x, so "554 trap" starts exactly where
  // a second read would begin. Taken for a line of its own, it would end the session as a refusal.
  FakeSmtp smtp;
  // Longer than the 128 bytes read for the greeting; the rest would look like a reply.
  smtp.greeting = "220-" + std::string(124, 'x') + "554 trap\r\n220 ready\r\n";
  std::vector<SmtpMessage> messages{Message("ann@a.org")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{1});
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(SmtpTest, AnUnclosedCommentStopsBeforeAnyRecipient) {
  FakeSmtp smtp;
  // A good address stands before the broken one; the message must fail all the same instead of
  // going to part of its recipients.
  std::vector<SmtpMessage> messages{Message("ann@a.org, (Boss big boss@b.org")};
  Lines lines;
  EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{-1});
  EXPECT_EQ(AlertTexts(), Lines{"End of comment error in address near [ (Boss big boss@b.or]"});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), 0);
}

TEST_F(SmtpTest, AddressesUpTo255CharactersGoWholeLongerOnesAreRefused) {
  // 243 letters and the 12 characters of "@example.org" make 255, the longest address accepted.
  // The second message puts a "b" in front, making 256.
  std::string longest = std::string(243, 'a') + "@example.org";  // 255
  ASSERT_EQ(longest.size(), 255u);
  FakeSmtp smtp;
  std::vector<SmtpMessage> messages{Message(longest), Message("b" + longest)};
  Lines lines;
  EXPECT_EQ(Run(smtp, messages, &lines), (std::vector<int>{1, -1}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "RCPT TO:<" + longest + ">"), lines.end());
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The alert shows the first 100 characters only: the "b" and 99 times "a".
  EXPECT_EQ(ui().alerts[0].text, "Address <" + ("b" + longest).substr(0, 100) + "> too long.");
}

TEST_F(SmtpTest, ARefusedRecipientMakesTheMessageUnsendable) {
  FakeSmtp smtp;
  smtp.refusedRecipient = "nobody@a.org";
  // The first recipient is accepted before the second is refused, so this also shows that one
  // refusal is enough to keep DATA from being sent.
  std::vector<SmtpMessage> messages{Message("ann@a.org, nobody@a.org")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{-1});
  EXPECT_TRUE(messages[0].recipientRefused);
  EXPECT_EQ(AlertTexts(), Lines{"The recipient \"nobody@a.org\" is not acceptable to your SMTP server.  "
                                "The message is not sendable until the recipient has been changed."});
  EXPECT_TRUE(smtp.data.empty());
}

TEST_F(SmtpTest, ARefusalAfterTheFinalDotFailsTheMessageAndQuotesTheServer) {
  struct Case {
    const char* reply;
    const char* shown;  // the reply as the alert quotes it
  };
  // The second case has a reply of two lines, and the alert is expected to quote the last one. The
  // codes include a temporary one, 451, which fails the message just as the permanent ones do.
  const Case cases[] = {
      {"554 5.7.1 Message rejected: spam score 9.3 exceeds the limit of 5.0\r\n",
       "554 5.7.1 Message rejected: spam score 9.3 exceeds the limit of 5.0"},
      {"552-5.3.4 Message too big\r\n552 5.3.4 for this mailbox\r\n", "552 5.3.4 for this mailbox"},
      {"451 4.3.0 Try again later\r\n", "451 4.3.0 Try again later"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ui().alerts.clear();
    FakeSmtp smtp;
    smtp.endReply = c.reply;
    std::vector<SmtpMessage> messages{Message("ann@a.org")};
    Lines lines;
    EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{-1});
    // The list ends with DATA: no QUIT is expected after a refusal at this point.
    EXPECT_EQ(lines, (Lines{std::string("EHLO ") + hostName, std::string("HELO ") + hostName, "RSET",
                            "MAIL FROM:<jo@mailhost>", "RCPT TO:<ann@a.org>", "DATA"}));
    EXPECT_EQ(AlertTexts(), Lines{std::string("Error sending message to server.  The SMTP server said:\r\n    ") +
                                  c.shown});
    // A message that went out has a send time other than 0, so 0 marks this one as not sent. The
    // refusal concerns the message and not an address, so recipientRefused stays false.
    EXPECT_EQ(messages[0].sentDate, 0);
    EXPECT_FALSE(messages[0].recipientRefused);
  }
}

TEST_F(SmtpTest, AConnectionDroppedDuringDataFailsTheMessage) {
  FakeSmtp smtp;
  smtp.dropInData = true;
  // The server closes after the first line it reads, with 200,000 bytes of body still to come, so
  // the failure hits the client in the middle of the transfer.
  std::vector<SmtpMessage> messages{Message("ann@a.org", std::string(200000, 'x') + "\r\n")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{-1});
  // One alert, naming what happened to the connection.
  ASSERT_EQ(ui().alerts.size(), 1u) << ui().alerts.back().text;
  EXPECT_NE(ui().alerts[0].text.find("Cause: "), std::string::npos) << ui().alerts[0].text;
}

TEST_F(SmtpTest, LinesBeginningWithADotAreStuffed) {
  FakeSmtp smtp;
  // Covers both a line that merely begins with a dot and a line that is nothing but a dot, which
  // unstuffed would end the message.
  std::vector<SmtpMessage> messages{Message("ann@a.org", ".hidden\r\n.\r\nplain\r\n")};
  Run(smtp, messages);
  ASSERT_EQ(smtp.rawData.size(), 1u);
  // The search text starts with the empty line after the header, so the first body line is shown
  // to be stuffed too, and "plain" to be left alone.
  EXPECT_NE(smtp.rawData[0].find("\r\n\r\n..hidden\r\n..\r\nplain\r\n"), std::string::npos) << smtp.rawData[0];
}

TEST_F(SmtpTest, WordWrapBreaksLongParagraphsAfterBlanks) {
  // Forty times "word " gives 200 characters. At most 15 words, 75 characters, fit within 76, so
  // the paragraph takes at least three lines and the long word a fourth.
  std::string paragraph;
  while (paragraph.size() < 200) paragraph += "word ";
  // 80 letters without a blank offer no place to break, so this line is expected whole although it
  // exceeds the limit.
  std::string eighty(80, 'e');
  SmtpMessage m = Message("ann@a.org", paragraph + "\r\n" + eighty + "\r\n");
  m.options = 0x0004;
  FakeSmtp smtp;
  std::vector<SmtpMessage> messages{m};
  Run(smtp, messages);
  ASSERT_EQ(smtp.data.size(), 1u);
  // The 4 skips the line end of the last header field and the empty line after it.
  std::string body = smtp.data[0].substr(smtp.data[0].find("\r\n\r\n") + 4);
  std::istringstream in(body);
  std::string line, rejoined;
  Lines lines;
  while (std::getline(in, line)) lines.push_back(line.substr(0, line.size() - 1));
  // The end of the data ("\r\n." CR LF) follows the last line's own line end.
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_GE(lines.size(), 4u);
  // Stops before the last line, the unbreakable one. Breaks come after a blank and the blank stays
  // at the end of its line, so simply joining the pieces must give back the paragraph.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 76u);
    rejoined += lines[i];
  }
  EXPECT_EQ(lines.back(), eighty);
  EXPECT_EQ(rejoined, paragraph);
}

TEST_F(SmtpTest, CurlyQuotesAreStraightenedInWindowsTextOnly) {
  // The second text contains the bytes 0x91 and 0x9C as parts of UTF-8 characters. Replacing
  // quotes byte by byte without first telling UTF-8 from Windows text would damage it.
  FakeSmtp smtp;
  // A server that takes 8-bit text, so the UTF-8 text goes as it is.
  smtp.ehloReply = "250-mail.example.org\r\n250 8BITMIME\r\n";
  std::vector<SmtpMessage> messages{Message("ann@a.org", "\x93quoted\x94 \x91single\x92\r\n"),
                                    Message("ann@a.org", "\xd1\x91 \xe2\x80\x9cutf\xe2\x80\x9d\r\n")};
  Run(smtp, messages);
  ASSERT_EQ(smtp.data.size(), 2u);
  EXPECT_NE(smtp.data[0].find("\"quoted\" 'single'"), std::string::npos);
  EXPECT_NE(smtp.data[1].find("\xd1\x91 \xe2\x80\x9cutf\xe2\x80\x9d"), std::string::npos);
}

TEST_F(SmtpTest, AServerThatLimitsMessagesPerConnectionIsReconnected) {
  FakeSmtp smtp;
  smtp.messagesPerConnection = 2;
  // The first two go over the first connection. The third gets 452 to its MAIL, after which the
  // session connects again and sends it, without an alert; hence the 2 connections for Run.
  std::vector<SmtpMessage> messages{Message("a@a.org"), Message("b@a.org"), Message("c@a.org")};
  EXPECT_EQ(Run(smtp, messages, nullptr, 2), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(smtp.data.size(), 3u);
  EXPECT_TRUE(ui().alerts.empty());
}

TEST_F(SmtpTest, ATemporaryRefusalOnAFreshConnectionFailsTheMessage) {
  FakeSmtp smtp;
  // The first MAIL on a new connection is refused already. Connecting again would bring the same
  // answer, so one connection is all this run provides and the message fails.
  smtp.messagesPerConnection = 0;
  std::vector<SmtpMessage> messages{Message("a@a.org")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{-1});
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The alert has to show both sides: the command that was sent and the reply it got.
  EXPECT_NE(ui().alerts[0].text.find("MAIL FROM:<jo@mailhost>"), std::string::npos);
  EXPECT_NE(ui().alerts[0].text.find("452 4.5.3 Too many messages"), std::string::npos);
}

TEST_F(SmtpTest, AServerThatNeverAnswersIsGivenUpOn) {
  // The limit for a stalled transfer is four times NetworkTimeout.
  SetSettingNumber(kSettingNetworkTimeout, 1);
  // EHLO is answered and nothing after it, so Hello succeeds and the wait falls into SendMessage,
  // which is the part under test.
  ScriptServer server([](Peer& peer, int) {
    peer.Send("220 hello\r\n");
    std::string line;
    while (peer.ReadLine(line)) {
      if (line.rfind("EHLO", 0) == 0) peer.Send("250 mail.example.org\r\n");  // then silence
    }
  });
  SmtpSession session;
  ASSERT_EQ(session.Open(Loopback(server.port())), 1);
  ASSERT_EQ(session.Hello(), 250);
  SmtpMessage m = Message("ann@a.org");
  EXPECT_EQ(session.SendMessage(m), -1);
  session.Close();
  EXPECT_EQ(AlertTexts(), (Lines{"Error reading from network\r\n\r\nCause: timeout (10060)"}));
}

TEST_F(SmtpTest, ARefusedConnectionIsToldOnce) {
  SmtpSession session;
  // The port has no listener, so the connection is refused at once. Close after the failed Open
  // must not add a second alert.
  EXPECT_EQ(session.Open(Loopback(FreeLoopbackPort())), -1);
  session.Close();
  ASSERT_EQ(AlertTexts().size(), 1u) << AlertTexts()[1];
  EXPECT_NE(AlertTexts()[0].find("refused"), std::string::npos) << AlertTexts()[0];
}

TEST_F(SmtpTest, AServerThatNeverGreetsIsNotSentQuit) {
  SetSettingNumber(kSettingNetworkTimeout, 1);
  ScriptServer server([](Peer& peer, int) {
    std::string line;
    while (peer.ReadLine(line)) {
    }
  });
  SmtpSession session;
  // Open succeeds as soon as the connection stands; the greeting is waited for in Hello, which is
  // where the timeout shows.
  ASSERT_EQ(session.Open(Loopback(server.port())), 1);
  EXPECT_LT(session.Hello(), 0);
  session.Close();
  // Nothing at all was sent: neither EHLO without a greeting, nor QUIT from Close.
  EXPECT_EQ(server.Lines(), std::vector<std::string>{});
}

TEST_F(SmtpTest, TheServerIsTheSettingOrThePopHost) {
  std::string host;
  SetSettingText(kSettingSmtpServer, "smtp.example.org:2525");
  // The setting is handed on with its port. An empty setting falls back to the part after the @ of
  // the POP account, here "mailhost" from SetUp; an account without an @ has no such part and
  // gives -1 with an alert.
  EXPECT_EQ(SmtpServerHost(host), 1);
  EXPECT_EQ(host, "smtp.example.org:2525");
  SetSettingText(kSettingSmtpServer, "");
  EXPECT_EQ(SmtpServerHost(host), 1);
  EXPECT_EQ(host, "mailhost");
  SetSettingText(kSettingPopAccount, "jo");
  EXPECT_EQ(SmtpServerHost(host), -1);
  EXPECT_EQ(AlertTexts(), Lines{"I can't tell where the machine name is in this POP Account\r\n\r\n    jo"});
}

TEST_F(SmtpTest, AGreetingThatNeverEndsIsGivenUpOn) {
  FakeSmtp smtp;
  smtp.greeting.clear();
  // Each line is marked as continued and no final one follows, so a client reading until the last
  // line needs a bound of its own. Hello fails and no message is tried.
  for (int i = 0; i < 1500; ++i) smtp.greeting += "220-more " + std::to_string(i) + "\r\n";
  std::vector<SmtpMessage> messages{Message("a@a.org")};
  EXPECT_TRUE(Run(smtp, messages).empty());
  ASSERT_FALSE(ui().alerts.empty());
  EXPECT_EQ(ui().alerts[0].text, "Error getting response from SMTP server.");
}

TEST_F(SmtpTest, ABadGreetingIsShown) {
  FakeSmtp smtp;
  smtp.greeting = "554 go away\r\n";
  std::vector<SmtpMessage> messages{Message("a@a.org")};
  EXPECT_TRUE(Run(smtp, messages).empty());
  // The server's line is quoted without its line end, and this is the only alert.
  EXPECT_EQ(AlertTexts(), Lines{"Error talking to SMTP server [554 go away]"});
}

TEST_F(SmtpTest, NicknamesAreExpandedAndKeptInTheMessage) {
  // Text that is no nickname comes back unchanged, so ordinary addresses pass through the same
  // function.
  SmtpServicesInUse().expandNicknames = [](std::string_view text) -> std::optional<std::string> {
    if (text == "team") return std::string("ann@a.org, bob@b.org");
    return std::string(text);
  };
  FakeSmtp smtp;
  SmtpMessage m = Message("team");
  std::vector<std::pair<int, std::string>> stored;
  // Captures stored by reference; the copy of the message in the vector below therefore still
  // writes to this list.
  m.storeExpandedField = [&](int field, const std::string& text) { stored.emplace_back(field, text); };
  std::vector<SmtpMessage> messages{m};
  Lines lines;
  Run(smtp, messages, &lines);
  // Exactly one entry: the other fields, which the expansion left as they were, are not stored
  // again.
  EXPECT_EQ(stored, (std::vector<std::pair<int, std::string>>{{1700, "ann@a.org, bob@b.org"}}));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "RCPT TO:<bob@b.org>"), lines.end());
  // To is at index 5 and not 6 as in the dialogue test, because a message without a priority has
  // no X-Priority line.
  EXPECT_EQ(HeaderOf(smtp.data[0])[5], "To: ann@a.org, bob@b.org");
}

// A zone text, a local date and the expected outcome. wday counts from 0 for Sunday, as tm_wday
// does; ok is the expected return value, and hoursWest is positive west of Greenwich, so CET-1
// gives -1.
struct ZoneCase {
  const char* text;
  int month;  // 1-12
  int day;
  int wday;
  int ok;
  int hoursWest;
};

TEST(DateLine, PosixZoneTexts) {
  // In the April rows the 1st is a Wednesday, so the first Sunday is the 5th and daylight time, 4
  // hours, begins there. October 25 is a Sunday with no other after it in the month, so the 24th
  // still has 4 hours and the 25th has 5. GMT-24 is accepted and comes out as 0, while 30 hours is
  // refused.
  const ZoneCase cases[] = {
      {"PST8PDT", 7, 15, 3, 1, 7}, {"PST8PDT", 1, 15, 3, 1, 8}, {"CET-1", 7, 1, 1, 1, -1},
      {"EST5", 7, 1, 1, 1, 5},     {"XY", 1, 1, 1, 0, 0},       {"ABCx", 1, 1, 1, 0, 0},
      {"GMT-24", 1, 1, 1, 1, 0},   {"ZZZ30", 1, 1, 1, 0, 0},
      // April: from the first Sunday on; October: until the day before the last Sunday.
      {"EST5EDT", 4, 1, 3, 1, 5},  {"EST5EDT", 4, 5, 0, 1, 4},  {"EST5EDT", 10, 24, 6, 1, 4},
      {"EST5EDT", 10, 25, 0, 1, 5},
  };
  for (const ZoneCase& c : cases) {
    // Only month, day and weekday are filled in, with the month counted from 0. The year stays 0,
    // so the result has to rest on the weekday given here.
    std::tm local{};
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_wday = c.wday;
    // 99 is no value a case expects, so an offset that was not written shows up as a failure. For
    // refused texts the offset is not looked at.
    int hours = 99;
    EXPECT_EQ(PosixZoneOffset(c.text, local, hours), c.ok) << c.text << " " << c.month << "/" << c.day;
    if (c.ok) EXPECT_EQ(hours, c.hoursWest) << c.text << " " << c.month << "/" << c.day;
  }
}

TEST_F(SmtpTest, AMalformedTimeZoneIsReportedAndSendsNoDateLine) {
  SetSettingText(kSettingTimeZone, "XY");
  // No offset can be worked out, so the result is an empty line rather than a date in a guessed
  // zone.
  EXPECT_EQ(MakeDateLine(time(nullptr)), "");
  EXPECT_EQ(MakeDateLine(time(nullptr)), "");  // examined (and reported) again
  EXPECT_EQ(AlertTexts().size(), 2u);
  EXPECT_EQ(AlertTexts()[0], Text(kTextBadZone));
}

TEST_F(SmtpTest, WithoutAPosixTextTheSystemZoneIsUsed) {
  SetSettingText(kSettingTimeZone, nullptr);
  const char* old = getenv("TZ");
  // Copied into a string because the pointer from getenv need not stay valid once setenv has
  // changed the variable.
  std::string saved = old ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);
  // The C library reads TZ anew here. The same call is needed after the variable is restored, or
  // later tests would keep the Indian zone.
  tzset();
  std::string line = MakeDateLine(0);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  // Time 0 is midnight UTC on 1 January 1970. India is five and a half hours ahead, so the line
  // also shows that the minutes of an offset are kept.
  EXPECT_EQ(line, "Date: Thu, 01 Jan 1970 05:30:00 +0530");
}

// The X-Sender mark tells the recipient the sender did not log in: a
// password known for POP says nothing about this connection.
TEST_F(SmtpTest, TheSenderIsUnverifiedWithoutALogin) {
  PopPassword() = "secret";
  FakeSmtp smtp;
  std::vector<SmtpMessage> messages{Message("ann@a.org")};
  EXPECT_EQ(Run(smtp, messages), std::vector<int>{1});
  ASSERT_EQ(smtp.data.size(), 1u);
  EXPECT_EQ(HeaderOf(smtp.data[0])[0], "X-Sender: jo@mailhost (Unverified)");
}

// What EHLO announced shapes MAIL FROM: the size declared, an 8-bit body
// declared, and a message over the server's limit refused before anything
// of it is sent.
TEST_F(SmtpTest, TheMailCommandFollowsTheExtensions) {
  // 40 lines of 50 accented letters: 4,080 bytes.
  std::string accents;
  // Each line holds 50 letters of two bytes and CR LF, 102 bytes. In quoted-printable a letter
  // takes six characters, "=C3=A9", so 40 lines need 12,000 for the letters alone, over the limit
  // of 10,000 that the 8-bit form keeps within.
  for (int line = 0; line < 40; ++line) {
    for (int letter = 0; letter < 50; ++letter) accents += "\xc3\xa9";
    accents += "\r\n";
  }
  struct Case {
    const char* name;
    std::string ehlo;
    std::string body;
    std::string mailPrefix;
    std::string mailSuffix;
    int result;
    std::string alert;
  } cases[] = {
      {"nothing announced", "250 mail.example.org\r\n", "caf\xc3\xa9\r\n", "MAIL FROM:<jo@mailhost>", "", 1, ""},
      {"SIZE and 8BITMIME, 8-bit body", "250-mail.example.org\r\n250-SIZE 100000\r\n250 8BITMIME\r\n",
       "caf\xc3\xa9\r\n", "MAIL FROM:<jo@mailhost> SIZE=", " BODY=8BITMIME", 1, ""},
      {"8BITMIME, ASCII body", "250-mail.example.org\r\n250 8BITMIME\r\n", "plain\r\n", "MAIL FROM:<jo@mailhost>",
       "", 1, ""},
      {"over the limit", "250-mail.example.org\r\n250 SIZE 3000\r\n", std::string(5000, 'x') + "\r\n", "", "", -1,
       "the SMTP server takes at most 3000. It stays queued."},
      // 4,000 bytes of text take 12,000 and more in quoted-printable.
      {"over the limit once quoted-printable", "250-mail.example.org\r\n250 SIZE 10000\r\n", accents, "", "", -1,
       "the SMTP server takes at most 10000. It stays queued."},
      {"within the limit as 8bit", "250-mail.example.org\r\n250-SIZE 10000\r\n250 8BITMIME\r\n", accents,
       "MAIL FROM:<jo@mailhost> SIZE=", " BODY=8BITMIME", 1, ""},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    FakeSmtp smtp;
    smtp.ehloReply = c.ehlo;
    std::vector<SmtpMessage> messages{Message("ann@a.org", c.body)};
    Lines lines;
    EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{c.result}) << c.name;
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], std::string("EHLO ") + hostName) << c.name;
    // Since EHLO was answered there is no HELO, and MAIL FROM is the third line.
    EXPECT_EQ(lines[1], "RSET") << c.name;
    if (c.result == 1) {
      // The number after SIZE= depends on the host name and other header fields, so only what
      // stands before and after it is compared. An empty suffix would match any line; for those
      // cases the whole line is compared instead.
      EXPECT_EQ(lines[2].rfind(c.mailPrefix, 0), 0u) << c.name << ": " << lines[2];
      EXPECT_TRUE(lines[2].ends_with(c.mailSuffix)) << c.name << ": " << lines[2];
      if (c.mailSuffix.empty()) {
        EXPECT_EQ(lines[2], c.mailPrefix) << c.name;
      }
      EXPECT_TRUE(ui().alerts.empty()) << c.name;
    } else {
      // The size is checked before MAIL, so the session goes from RSET straight to QUIT and the
      // server learns nothing of the message.
      EXPECT_EQ(lines, (Lines{std::string("EHLO ") + hostName, "RSET", "QUIT"})) << c.name;
      ASSERT_EQ(ui().alerts.size(), 1u) << c.name;
      EXPECT_NE(ui().alerts[0].text.find(c.alert), std::string::npos) << c.name << ": " << ui().alerts[0].text;
    }
  }
}

// BODY=8BITMIME is said exactly when some part goes out as 8bit: 8-bit
// text, quoted-printable off, a server that offers 8BITMIME, no line over
// 998 bytes. Names and subjects go as encoded words and never call for it.
TEST_F(SmtpTest, EightBitTextIsAnnouncedOnlyWhereItGoesAsItIs) {
  // Maps .txt files to text/plain, so the attachments below go out as text parts, for which the
  // choice between 8bit and quoted-printable arises.
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=TXT,ttxt,TEXT,text,plain\r\n");
  const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\r\n";
  // The letters outside ASCII are in the first line, the overlong line is pure ASCII.
  // Quoted-printable is expected still, so one long line decides for its whole part.
  const std::string longUtf8 = "x" + utf8 + std::string(1969, 'y') + "\r\n";
  WriteFile("note.txt", "Notiz: " + utf8);
  WriteFile("long.txt", longUtf8);
  const std::string offered = "250-mail.example.org\r\n250 8BITMIME\r\n";
  const std::string notOffered = "250 mail.example.org\r\n";
  const std::string qp = "Content-Transfer-Encoding: quoted-printable";
  const std::string eightBit = "Content-Transfer-Encoding: 8bit";
  struct Case {
    const char* name;
    std::string ehlo;
    unsigned short options;
    std::string body, signature, attachments;
    std::string mail;                    // the exact MAIL FROM line
    std::vector<std::string> transfers;  // the transfer lines of the data, in order
  } const cases[] = {
      {"UTF-8", offered, 0, utf8, "", "", "MAIL FROM:<jo@mailhost> BODY=8BITMIME", {eightBit}},
      {"UTF-8, quoted-printable on", offered, kOptionQuotedPrintable, utf8, "", "", "MAIL FROM:<jo@mailhost>", {qp}},
      {"UTF-8, 8BITMIME not offered", notOffered, 0, utf8, "", "", "MAIL FROM:<jo@mailhost>", {qp}},
      {"UTF-8, a 1969-byte line", offered, 0, longUtf8, "", "", "MAIL FROM:<jo@mailhost>", {qp}},
      {"ASCII", offered, 0, "plain\r\n", "", "", "MAIL FROM:<jo@mailhost>", {}},
      {"ASCII, UTF-8 signature", offered, 1, "plain\r\n", utf8, "", "MAIL FROM:<jo@mailhost> BODY=8BITMIME",
       {eightBit}},
      {"ASCII, long UTF-8 signature", offered, 1, "plain\r\n", longUtf8, "", "MAIL FROM:<jo@mailhost>", {qp}},
      {"ASCII, UTF-8 file", offered, kOptionMime, "plain\r\n", "", PathOf("note.txt"),
       "MAIL FROM:<jo@mailhost> BODY=8BITMIME", {eightBit}},
      {"ASCII, long UTF-8 file", offered, kOptionMime, "plain\r\n", "", PathOf("long.txt"), "MAIL FROM:<jo@mailhost>",
       {qp}},
      {"UTF-8 file, 8BITMIME not offered", notOffered, kOptionMime, "plain\r\n", "", PathOf("note.txt"),
       "MAIL FROM:<jo@mailhost>", {qp}},
      {"UTF-8 file, quoted-printable on", offered, kOptionMime | kOptionQuotedPrintable, "plain\r\n", "",
       PathOf("note.txt"), "MAIL FROM:<jo@mailhost>", {qp}},
      {"UTF-8 body and signature with a file", offered, kOptionMime | 1, utf8, utf8, PathOf("long.txt"),
       "MAIL FROM:<jo@mailhost> BODY=8BITMIME", {eightBit, qp}},
      {"ASCII body, long UTF-8 signature, a file", offered, kOptionMime | 1, "plain\r\n", longUtf8,
       PathOf("note.txt"), "MAIL FROM:<jo@mailhost> BODY=8BITMIME", {qp, eightBit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().alerts.clear();
    // Written anew for each case, empty where there is none, so no signature is left over from the
    // case before. The cases with a signature set option 1.
    WriteFile("signatur.alt", c.signature);
    FakeSmtp smtp;
    smtp.ehloReply = c.ehlo;
    SmtpMessage m = Message("ann@a.org", c.body);
    // Present in the pure ASCII cases too, where MAIL FROM is expected without BODY; that shows an
    // encoded subject does not count as 8-bit text.
    m.subject = "K\xc3\xb6ln";
    m.options = c.options;
    m.attachments = c.attachments;
    std::vector<SmtpMessage> messages{m};
    Lines lines;
    EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{1});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.mail);
    ASSERT_EQ(smtp.rawData.size(), 1u);
    const std::string& data = smtp.rawData[0];
    std::vector<std::string> transfers;
    // Gathers every transfer line, in the header and in the parts, up to its line end. Starting
    // again at at + 1 gets past the one just found. The plain ASCII case expects an empty list.
    for (size_t at = data.find("Content-Transfer-Encoding:"); at != std::string::npos;
         at = data.find("Content-Transfer-Encoding:", at + 1))
      transfers.push_back(data.substr(at, data.find("\r\n", at) - at));
    EXPECT_EQ(transfers, c.transfers);
    bool eightBitBytes = std::any_of(data.begin(), data.end(), [](char ch) { return ch & 0x80; });
    // Checks the announcement against the bytes themselves: 8-bit bytes occur exactly in the cases
    // that declared them.
    EXPECT_EQ(eightBitBytes, c.mail.ends_with("BODY=8BITMIME"));
    EXPECT_TRUE(ui().alerts.empty());
  }
}

// A redirect goes out from the user, so a server that checks senders takes
// it: the envelope and Resent-From name the user, the resent fields come
// first, and the original's author, recipients, date and id stay as they came.
TEST_F(SmtpTest, ARedirectGoesFromTheUserWithResentFieldsOnTop) {
  FakeSmtp smtp;
  SmtpMessage m = Message("carl@c.org");
  // Address first and name in parentheses. The envelope takes the bare address, while Resent-From
  // is expected as "Jo Doe <me@mailhost>".
  m.from = "me@mailhost (Jo Doe)";
  m.cc = "dee@d.org";
  m.redirected = {"From: Ann <ann@a.org>", "To: bob@b.org", "Cc: =?UTF-8?Q?Z=C3=B6e?= <zoe@z.org>",
                  "Date: Mon, 4 Jan 2027 10:00:00 +0100", "Message-ID: <orig.1@a.org>",
                  "References: <r0.0123456789@a.org> junk"};
  // A chain of ids far longer than a line may be, as it came.
  for (int i = 1; i < 40; ++i) m.redirected.back() += " <r" + std::to_string(i) + ".0123456789@a.org>";
  std::vector<SmtpMessage> messages{m};
  Lines lines;
  ASSERT_EQ(Run(smtp, messages, &lines), std::vector<int>{1});
  ASSERT_GE(lines.size(), 6u);
  // Index 3 because EHLO, refused here, HELO and RSET come first.
  EXPECT_EQ(lines[3], "MAIL FROM:<me@mailhost>");
  EXPECT_EQ(lines[4], "RCPT TO:<carl@c.org>");
  EXPECT_EQ(lines[5], "RCPT TO:<dee@d.org>");
  ASSERT_EQ(smtp.data.size(), 1u);
  Lines header = HeaderOf(smtp.rawData[0]);
  ASSERT_GE(header.size(), 5u);
  EXPECT_EQ(header[0], "Resent-From: Jo Doe <me@mailhost>");
  EXPECT_EQ(header[1], "Resent-To: carl@c.org");
  EXPECT_EQ(header[2], "Resent-Cc: dee@d.org");
  EXPECT_TRUE(header[3].starts_with("Resent-Date: ")) << header[3];
  // Fourteen digits, a dot, 16 hex digits and a domain. The redirect gets an id of its own beside
  // the one it carries along.
  EXPECT_TRUE(std::regex_match(header[4], std::regex(R"(Resent-Message-ID: <\d{14}\.[0-9a-f]{16}@[^>]+>)")))
      << header[4];
  for (const char* kept : {"From: Ann <ann@a.org>", "To: bob@b.org", "Cc: =?UTF-8?Q?Z=C3=B6e?= <zoe@z.org>",
                           "Date: Mon, 4 Jan 2027 10:00:00 +0100", "Message-ID: <orig.1@a.org>", "Subject: Greetings"})
    EXPECT_EQ(std::count(header.begin(), header.end(), kept), 1) << kept << "\n" << smtp.rawData[0];
  // The original's chain of ids goes on, folded into lines a server takes.
  auto references = std::find_if(header.begin(), header.end(), [](const std::string& l) { return l.starts_with("References: <r0."); });
  ASSERT_NE(references, header.end()) << smtp.rawData[0];
  // Makes sure there is a next line before it is read; that line has to be a continuation,
  // recognised by its leading blank.
  ASSERT_NE(references + 1, header.end());
  EXPECT_TRUE((references + 1)->starts_with(" <r")) << *(references + 1);
  // Only the ids of the old field are carried over; the stray word after the first one is dropped.
  EXPECT_EQ(smtp.rawData[0].find("junk"), std::string::npos);
  for (const std::string& line : header) EXPECT_LE(line.size(), 78u) << line;
  // Compares from the start of the line, so "Resent-From:" is not counted as a second "From:".
  for (const char* once : {"From:", "To:", "Cc:", "Date:", "Message-ID:", "References:"})
    EXPECT_EQ(std::count_if(header.begin(), header.end(), [once](const std::string& l) { return l.starts_with(once); }),
              1)
        << once;
  // Without the original's date the message still has one, and a From; a
  // malformed id of the original is left out.
  m.redirected = {"From: ", "Message-ID: abc def@a.org"};
  messages = {m};
  // A new server, so that rawData[0] is the message of this second run.
  FakeSmtp second;
  ASSERT_EQ(Run(second, messages), std::vector<int>{1});
  header = HeaderOf(second.rawData[0]);
  EXPECT_EQ(std::count(header.begin(), header.end(), "From: Jo Doe <me@mailhost>"), 1);
  EXPECT_EQ(std::count_if(header.begin(), header.end(), [](const std::string& l) { return l.starts_with("Message-ID:"); }),
            0);
  EXPECT_EQ(std::count_if(header.begin(), header.end(), [](const std::string& l) { return l.starts_with("Date: "); }),
            1);
}

// A message with no address to hand over (a redirect whose recipients were
// left blank, a nickname without addresses) is told and kept, unsendable;
// the next message of the run goes as usual.
TEST_F(SmtpTest, AMessageWithoutRecipientIsToldAndKept) {
  FakeSmtp smtp;
  // Only blanks and a separator: the field is not empty, yet it yields no address.
  SmtpMessage empty = Message(" , ");
  empty.from = "me@mailhost";
  empty.redirected = {"From: Ann <ann@a.org>"};
  empty.subject = "Passed on";
  std::vector<SmtpMessage> messages{empty, Message("ann@a.org")};
  Lines lines;
  // The first message fails before DATA and the second goes out over the same connection, so one
  // unsendable message does not hold up the rest.
  EXPECT_EQ(Run(smtp, messages, &lines), (std::vector<int>{-1, 1}));
  EXPECT_TRUE(messages[0].recipientRefused);
  EXPECT_FALSE(messages[1].recipientRefused);
  ASSERT_EQ(ui().alerts.size(), 1u);
  // The alert names the message by its subject, so the user can find it among several.
  EXPECT_EQ(ui().alerts[0].text, FormatText(kTextNoRecipientToSend, "Passed on"));
  EXPECT_EQ(smtp.data.size(), 1u);  // only the second message
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DATA"), 1);
}

// With attachments the signature ends the text part, before the files: a
// text part after them would reach the reader as one more attachment.
TEST_F(SmtpTest, TheSignatureEndsTheTextPartBeforeTheAttachments) {
  WriteFile("signatur.pcv", "-- \r\nJo, Gr\xc3\xbc\xc3\x9f" "e\r\n");
  WriteFile("photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07'));
  FakeSmtp smtp;
  SmtpMessage m = Message("ann@a.org", "See the photo.\r\n");
  // Option 2 goes with signatur.pcv, as option 1 goes with signatur.alt in the 8-bit test.
  m.options = kOptionMime | 2;
  m.attachments = PathOf("photo.png");
  std::vector<SmtpMessage> messages{m};
  ASSERT_EQ(Run(smtp, messages), std::vector<int>{1});
  ASSERT_EQ(smtp.rawData.size(), 1u);
  WriteFile("sent.eml", smtp.rawData[0]);
  // Has Python's email package, an independent reader, take the message apart; its strict policy
  // raises an error on malformed input. Type, disposition and file name are printed for each part,
  // and the content of text parts, so python3 must be installed where the tests run.
  std::string script =
            "import email,email.policy,sys\n"
            "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.strict)\n"
            "for p in m.iter_parts():\n"
            "  print(p.get_content_type(), p.get_content_disposition(), p.get_filename())\n"
            "  if p.get_content_maintype()=='text': sys.stdout.write(p.get_content())\n";
  std::string out;
  ASSERT_EQ(RunProgram({"python3", "-c", script, PathOf("sent.eml")}, &out), 0) << out;
  // Two parts and no third: the signature is inside the text part, which has neither disposition
  // nor file name. Python hands text back with LF line ends.
  EXPECT_EQ(out, "text/plain None None\n"
                 "See the photo.\n-- \nJo, Gr\xc3\xbc\xc3\x9f" "e\n\n"
                 "image/png attachment photo.png\n");
}

// A "." that a soft line break of quoted-printable puts at the start of a
// line is doubled like any other: a line of a "." alone would end the
// message there, and the rest would reach the server as commands.
TEST_F(SmtpTest, ADotAfterASoftLineBreakIsStuffed) {
  // A quoted-printable line holds at most 76 characters, the "=" of a soft break included. After
  // 75 letters the dot no longer fits, so it moves to the start of the next line, alone in one
  // case and followed by "x" in the other.
  std::string body = "caf\xc3\xa9\r\n" + std::string(75, 'a') + ".\r\n" + std::string(75, 'b') + ".x\r\nafter\r\n";
  for (unsigned short wrap : {0, 0x0004}) {
    SCOPED_TRACE(wrap ? "word wrap" : "no word wrap");
    FakeSmtp smtp;
    SmtpMessage m = Message("ann@a.org", body);
    m.options = kOptionQuotedPrintable | wrap;
    std::vector<SmtpMessage> messages{m};
    Lines lines;
    EXPECT_EQ(Run(smtp, messages, &lines), std::vector<int>{1});
    // Had a lone dot ended the data early, the remaining text would have been recorded as commands
    // before this.
    EXPECT_EQ(lines.back(), "QUIT");
    ASSERT_EQ(smtp.data.size(), 1u);
    EXPECT_NE(smtp.rawData[0].find("=\r\n..\r\n"), std::string::npos) << smtp.rawData[0];
    EXPECT_NE(smtp.rawData[0].find("=\r\n..x\r\n"), std::string::npos) << smtp.rawData[0];
    // Takes the data with the stuffing removed, as a receiving server would, before undoing the
    // quoted-printable.
    std::string sent = smtp.data[0].substr(smtp.data[0].find("\r\n\r\n") + 4);
    std::string decoded;
    QuotedPrintableDecoder().Decode(sent, decoded);
    // The additional CR LF is the one sent ahead of the final dot.
    EXPECT_EQ(decoded, body + "\r\n");
  }
}

// Require TLS refuses a server without STARTTLS; a server that offers it
// but then cannot secure the connection gets nothing more: no fall back to
// plain text, no message.
TEST_F(SmtpTest, WithoutASecuredConnectionNothingIsSent) {
  struct Case {
    const char* name;
    bool requireTls;
    std::string ehlo;
    bool plainAfterStartTls;
    Lines sent;
    std::string alert;
  } cases[] = {
      {"Require TLS, an old server", true, "", false, {"EHLO", "HELO", "QUIT"}, "offers no secure connection (TLS)"},
      {"Require TLS, no STARTTLS", true, "250-mail.example.org\r\n250 SIZE 1000\r\n", false, {"EHLO", "QUIT"},
       "offers no secure connection (TLS)"},
      {"STARTTLS offered, the handshake fails", false, "250-mail.example.org\r\n250 STARTTLS\r\n", true,
       {"EHLO", "STARTTLS"}, "The secure connection (TLS) to 127.0.0.1 could not be made"},
  };
  for (const Case& c : cases) {
    ui().alerts.clear();
    // The setting is stored anew for each case; Automatic with requireTls off still uses STARTTLS
    // when it is offered, as the third case shows.
    ASSERT_TRUE(StoreSecurity(MailServer::Smtp, {TlsMode::Automatic, c.requireTls}));
    FakeSmtp smtp;
    smtp.ehloReply = c.ehlo;
    smtp.plainAfterStartTls = c.plainAfterStartTls;
    std::vector<SmtpMessage> messages{Message("ann@a.org")};
    Lines lines;
    // Empty rather than -1: the session fails in the greeting phase, before a message is tried.
    EXPECT_TRUE(Run(smtp, messages, &lines).empty()) << c.name;
    // Cuts each line down to its verb, since EHLO and HELO carry the host name. A line without a
    // blank stays whole.
    for (std::string& line : lines) line = line.substr(0, line.find(' '));
    // Where TLS is missing the session still says QUIT. After a failed handshake it does not, as
    // that would be a command in plain text.
    EXPECT_EQ(lines, c.sent) << c.name;
    ASSERT_EQ(ui().alerts.size(), 1u) << c.name;
    EXPECT_NE(ui().alerts[0].text.find(c.alert), std::string::npos) << c.name << ": " << ui().alerts[0].text;
    EXPECT_TRUE(smtp.data.empty()) << c.name;
  }
}

}  // namespace
