// Sending through a real OpenSMTPD into a Maildir, and reading what arrived
// with independent tools: Python's email package, uudecode and hexbin.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "net/date_line.h"
#include "net/smtp.h"
#include "resources/string_ids.h"
#include "tests/net/net_fixture.h"
#include "tests/net/real_servers.h"
#include "tests/net/tap_relay.h"

namespace {

// Bits for SmtpMessage::options, which can be combined, as the sending table does with
// quoted-printable and MIME. With neither of the two encoding bits set, an attachment goes out as
// BinHex; AttachmentsArriveByteForByte depends on that.
constexpr unsigned short kQuotedPrintable = 0x0080;
constexpr unsigned short kEncodingMime = 0x0100;
constexpr unsigned short kEncodingUuencode = 0x0200;

// One leaf part as mail_parts.py reports it. bytes is the content the script wrote to a file, with
// the transfer encoding undone where Python's package knows it; a uuencoded or BinHex part still
// needs its own tool.
struct Part {
  std::string type, charset, filename, encoding, bytes;
};
struct Parsed {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> decoded;  // encoded words decoded
  std::vector<Part> parts;
  std::string Header(const std::string& name) const { return Find(headers, name); }
  std::string Decoded(const std::string& name) const { return Find(decoded, name); }
  // Counts repeated headers, which Header() cannot show because it stops at the first one.
  size_t Count(const std::string& name) const {
    return std::count_if(headers.begin(), headers.end(), [&name](const auto& h) { return h.first == name; });
  }
  // Gives the first entry whose name matches exactly, case included. A missing header gives an
  // empty text, and that is how the test checks that no Bcc header was sent.
  static std::string Find(const std::vector<std::pair<std::string, std::string>>& list, const std::string& name) {
    for (auto& h : list)
      if (h.first == name) return h.second;
    return "";
  }
};

// What arrived, read with Python's email package under its strict policy.
struct StrictPart {
  std::string type, charset, encoding, text;  // text: decoded, UTF-8, LF line ends
};

// Most tests follow one path: Message builds a mail, Send passes it through a real server and
// returns the files from its Maildir, WithSubject picks one of them, and Parse or ParseStrict has
// Python read it. What is checked is therefore what an independent reader sees, not what our own
// code believes it wrote.
class SmtpdTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // A skip leaves SetUp at once and the test body does not run, but TearDown still does, so
    // TearDown may not rely on the settings below.
    if (!SmtpdServer::Available()) GTEST_SKIP() << "OpenSMTPD is not installed (or not root)";
    SetSettingText(kSettingPopAccount, "jo@mailhost");
    // In this notation the sign is reversed: CET-1 is one hour east of UTC, with no summer time.
    // The Date header must therefore end in "+0100", whatever zone the machine is in.
    SetSettingText(kSettingTimeZone, "CET-1");
    ForgetLocalZone();
  }
  void TearDown() override {
    SmtpServicesInUse() = SmtpServices{};
    ForgetLocalZone();
    NetTest::TearDown();
  }
  // Runs one of the Python readers on the message, with a fresh folder
  // `out` for the parts it writes; its output lines split at tabs.
  std::vector<std::vector<std::string>> RunReader(const char* script, const std::string& message,
                                                  const std::string& out) {
    // Parts left by an earlier message would otherwise be read as parts of this one, since the
    // file names are only numbered.
    std::filesystem::remove_all(out);
    mkdir(out.c_str(), 0755);
    WriteFile("delivered.eml", message);
    std::string text;
    EXPECT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/" + script, PathOf("delivered.eml"), out}, &text),
              0)
        << text;
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      // getline yields no empty field after a tab that ends the line: "A", "1", "text/plain"
      // followed by two tabs gives four fields and not five. Callers therefore resize a row before
      // they use its last fields.
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (!f.empty()) rows.push_back(f);
    }
    return rows;
  }
  Parsed Parse(const std::string& message) {
    std::string out = dir_ + "parts";
    Parsed parsed;
    for (std::vector<std::string>& f : RunReader("mail_parts.py", message, out)) {
      // H rows are headers as sent and D rows the same headers decoded. A header with an empty
      // value gives only two fields and is left out, so it looks the same as a missing one.
      if (f.size() >= 3 && f[0] == "H") parsed.headers.emplace_back(f[1], f[2]);
      if (f.size() >= 3 && f[0] == "D") parsed.decoded.emplace_back(f[1], f[2]);
      if (f[0] == "P") {
        // Charset, file name and encoding may be empty at the end of the row; resizing fills them
        // with empty texts so that f[5] exists.
        f.resize(6);
        parsed.parts.push_back({f[2], f[3], f[4], f[5], ReadWholeFile(out + "/part" + f[1])});
      }
    }
    return parsed;
  }
  // The leaf parts as Python's email package reads them with email.policy.strict.
  std::vector<StrictPart> ParseStrict(const std::string& message) {
    std::string out = dir_ + "strict";
    std::vector<StrictPart> parts;
    for (std::vector<std::string>& f : RunReader("sent_text_parts.py", message, out)) {
      if (f[0] != "T") continue;
      // Same reason as in Parse: charset and encoding may be missing from the end of the row.
      f.resize(5);
      parts.push_back({f[2], f[3], f[4], ReadWholeFile(out + "/text" + f[1])});
    }
    return parts;
  }
  // The subject is the same for each message built here. A test that sends several must give each
  // its own, because WithSubject is the only way to tell the delivered files apart.
  static SmtpMessage Message(const std::string& body, unsigned short options, const std::string& attachments = "") {
    SmtpMessage m;
    m.to = "Ann <ann@example.org>";
    m.from = "Jo <jo@mailhost>";
    m.subject = "Test";
    m.body = body;
    m.options = options;
    m.attachments = attachments;
    m.date = 1700000000;
    return m;
  }
  // Sends the messages over one connection; the delivered messages.
  std::vector<std::string> Send(std::vector<SmtpMessage>& messages, size_t deliveries = 0) {
    // 0 stands for one delivery per message. A message with more recipients arrives more than
    // once, and the caller has to give the total.
    if (deliveries == 0) deliveries = messages.size();
    SmtpdServer server;
    EXPECT_TRUE(server.Start());
    SmtpSession session;
    // The checks in here are EXPECT and not ASSERT, because an ASSERT can be used only in a
    // function that returns void.
    EXPECT_EQ(session.Open(Loopback(server.port())), 1);
    EXPECT_GE(session.Hello(), 200);
    for (auto& m : messages) EXPECT_EQ(session.SendMessage(m), 1) << m.subject;
    session.Close();
    // Delivery into the Maildir follows the server's acceptance closely.
    std::vector<std::string> delivered;
    // Asks every 20 ms, at most 1500 times, so for about 30 seconds. When the time runs out it
    // returns what has come so far, so callers must check the number themselves.
    for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < deliveries; ++i)
      usleep(20000);
    // The text after << is evaluated only when the check fails, so [0] is never used on an empty
    // list.
    EXPECT_TRUE(AlertTexts().empty()) << AlertTexts()[0];
    return delivered;
  }
  // The delivered message with this subject (Maildir names do not keep the order).
  static std::string WithSubject(const std::vector<std::string>& delivered, const std::string& subject) {
    // The line feeds on both sides make this a match of the whole line, so "Number 1" does not
    // find "Number 10". Where copies went to several recipients, the first one found is returned.
    for (const std::string& m : delivered)
      if (m.find("\nSubject: " + subject + "\n") != std::string::npos) return m;
    return "";
  }
  // Maildir keeps lines with LF alone.
  static std::string Lf(std::string text) {
    // Removes only the CR in front of an LF; a CR standing alone stays. Each round searches from
    // the start again, so CR CR LF also ends as a single LF.
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    return text;
  }
  // The seed is fixed and mt19937 gives the same sequence everywhere, so a failure can be repeated
  // with the same bytes.
  std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }
};

TEST_F(SmtpdTest, TextsArriveIntactWithTheirHeaders) {
  // Longer than the 998 characters a mail line may have, so it must be broken up for the way and
  // come back as one line.
  std::string longLine(1500, 'L');
  std::vector<SmtpMessage> messages{
      Message(".starts with a dot\r\n.\r\nplain\r\n" + longLine + "\r\n", kQuotedPrintable),
      Message("caf\xe9 latin-1\r\n", kQuotedPrintable),
      Message("caf\xc3\xa9 utf-8\r\n", kQuotedPrintable),
  };
  messages[0].subject = "dots";
  messages[1].subject = "latin";
  messages[2].subject = "utf8";
  messages[0].cc = "carl@example.org";
  messages[0].bcc = "hidden@example.org";
  // The Cc and Bcc recipients get copies of the first message.
  std::vector<std::string> delivered = Send(messages, 5);
  // Three messages, and two more copies of the first for its Cc and Bcc recipients.
  ASSERT_EQ(delivered.size(), 5u);
  Parsed first = Parse(WithSubject(delivered, "dots"));
  EXPECT_EQ(first.Header("X-Sender"), "jo@mailhost (Unverified)");
  EXPECT_EQ(first.Header("Mime-Version"), "1.0");
  EXPECT_EQ(first.Header("To"), "Ann <ann@example.org>");
  EXPECT_EQ(first.Header("Cc"), "carl@example.org");
  EXPECT_EQ(first.Header("Bcc"), "");
  EXPECT_EQ(first.Header("X-Mailer"), "<PC Vantor Version 1.4>");
  std::string date = first.Header("Date");
  ASSERT_GE(date.size(), 5u);
  EXPECT_EQ(date.substr(date.size() - 5), "+0100");
  ASSERT_EQ(first.parts.size(), 1u);
  // The end of the data adds one empty line after the body's last line end.
  EXPECT_EQ(first.parts[0].bytes, Lf(".starts with a dot\r\n.\r\nplain\r\n" + longLine + "\r\n\r\n"));
  // Only the server's own Delivered-To line of the Bcc copy may name the Bcc recipient.
  for (const std::string& m : delivered) EXPECT_EQ(m.find("hidden", m.find("X-Sender:")), std::string::npos);

  Parsed latin = Parse(WithSubject(delivered, "latin"));
  // The charset follows from the bytes: a single E9 is not valid UTF-8 and is sent as iso-8859-1,
  // while C3 A9 in the next message is valid and is sent as utf-8.
  EXPECT_EQ(latin.parts[0].charset, "iso-8859-1");
  EXPECT_EQ(latin.parts[0].encoding, "quoted-printable");
  EXPECT_EQ(latin.parts[0].bytes, "caf\xe9 latin-1\n\n");
  Parsed utf8 = Parse(WithSubject(delivered, "utf8"));
  EXPECT_EQ(utf8.parts[0].charset, "utf-8");
  EXPECT_EQ(utf8.parts[0].bytes, "caf\xc3\xa9 utf-8\n\n");
}

// A subject and names outside ASCII arrive as encoded words that Python's
// email package reads back as they were written, with a Message-ID of ours.
TEST_F(SmtpdTest, AUtf8SubjectArrivesEncodedWithAMessageId) {
  // The literal is split before the "e" because that letter is a hex digit and would otherwise be
  // read as part of the \x9f escape.
  SmtpMessage m = Message("Gr\xc3\xbc\xc3\x9f" "e\r\n", kQuotedPrintable);
  m.subject = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x94 \xe2\x82\xac 5";
  m.to = "J\xc3\xb6rg M\xc3\xbcller <ann@example.org>";
  m.from = "\"Ren\xc3\xa9 Jo\" <jo@mailhost>";
  std::vector<SmtpMessage> messages{m};
  std::vector<std::string> delivered = Send(messages);
  ASSERT_EQ(delivered.size(), 1u);
  // The Maildir file has LF line ends, so the first empty line, and with it the end of the header,
  // is two line feeds.
  std::string header = delivered[0].substr(0, delivered[0].find("\n\n"));
  // The bytes are taken as unsigned char: where plain char is signed, a byte from 0x80 up would be
  // negative and would pass the check.
  for (unsigned char c : header) EXPECT_LT(c, 128) << header;
  Parsed parsed = Parse(delivered[0]);
  EXPECT_EQ(parsed.Header("Subject").rfind("=?UTF-8?B?", 0), 0u) << parsed.Header("Subject");
  EXPECT_EQ(parsed.Decoded("Subject"), m.subject);
  EXPECT_EQ(parsed.Decoded("To"), m.to);
  // The quotes in m.from are header syntax and not part of the name, so they are gone after
  // decoding.
  EXPECT_EQ(parsed.Decoded("From"), "Ren\xc3\xa9 Jo <jo@mailhost>");
  // Exactly one: ours must be there, and the server must not have added a second.
  EXPECT_EQ(parsed.Count("Message-ID"), 1u);
  EXPECT_TRUE(std::regex_match(parsed.Header("Message-ID"), std::regex("<[0-9]{14}\\.[0-9a-f]{16}@[^<>@ ]+>")))
      << parsed.Header("Message-ID");
  ASSERT_EQ(parsed.parts.size(), 1u);
  EXPECT_EQ(parsed.parts[0].bytes, "Gr\xc3\xbc\xc3\x9f" "e\n\n");
}

TEST_F(SmtpdTest, AttachmentsArriveByteForByte) {
  std::string binary = RandomBytes(20000, 3);
  // Holds a line with a single dot and one that starts with two. SMTP treats dots at the start of
  // a line specially, so a mistake there would cut the file short or change the number of dots.
  std::string text = "first line\r\n.\r\n..two dots\r\nlast line\r\n";
  WriteFile("photo.bin", binary);
  WriteFile("notes.txt", text);
  std::string both = PathOf("photo.bin") + ";" + PathOf("notes.txt");
  std::vector<SmtpMessage> messages{
      Message("See the files.\r\n", kEncodingMime, both),
      Message("Uuencoded.\r\n", kEncodingUuencode, PathOf("photo.bin")),
      Message("BinHex.\r\n", 0, PathOf("photo.bin")),
  };
  messages[0].subject = "mime";
  messages[1].subject = "uu";
  messages[2].subject = "binhex";
  std::vector<std::string> delivered = Send(messages);
  ASSERT_EQ(delivered.size(), 3u);

  Parsed mime = Parse(WithSubject(delivered, "mime"));
  ASSERT_EQ(mime.parts.size(), 3u);
  EXPECT_EQ(mime.parts[0].type, "text/plain");
  EXPECT_EQ(mime.parts[1].filename, "photo.bin");
  EXPECT_EQ(mime.parts[1].encoding, "base64");
  EXPECT_EQ(mime.parts[1].bytes, binary);
  EXPECT_EQ(mime.parts[2].type, "text/plain");
  // Searched for and not compared as a whole, since the part may hold more than the file. Lf is
  // needed because the Maildir has turned the file's CR LF into LF.
  EXPECT_NE(mime.parts[2].bytes.find(Lf(text)), std::string::npos);

  Parsed uu = Parse(WithSubject(delivered, "uu"));
  ASSERT_EQ(uu.parts.size(), 2u);
  EXPECT_EQ(uu.parts[1].encoding, "x-uuencode");
  std::string decoded;
  // The part is still uuencoded after Parse, so its text goes to uudecode as input and the file
  // comes back on standard output.
  ASSERT_EQ(RunProgram({"uudecode", "-o", "/dev/stdout"}, &decoded, uu.parts[1].bytes), 0);
  EXPECT_EQ(decoded, binary);

  Parsed hqx = Parse(WithSubject(delivered, "binhex"));
  ASSERT_EQ(hqx.parts.size(), 2u);
  EXPECT_EQ(hqx.parts[1].type, "application/mac-binhex40");
  std::string work = dir_ + "hexbin";
  mkdir(work.c_str(), 0755);
  WriteWholeFile(work + "/in.hqx", hqx.parts[1].bytes);
  std::string output;
  // hexbin writes into the current folder, hence the cd. With -d it extracts only the data fork,
  // under the name stored in the BinHex text with ".data" added.
  ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + work + "' && hexbin -d in.hqx"}, &output), 0) << output;
  EXPECT_EQ(ReadWholeFile(work + "/photo.bin.data"), binary);
}

// The sending table: quoted-printable on and off, a server with and without
// 8BITMIME (a relay withholds the keyword from the real server's EHLO
// reply), ASCII and 8-bit text in short and long lines, typed and in
// attached files. 8-bit text goes as it is only where the server takes it
// and the MAIL command said so; everything else is quoted-printable, and
// what the reader decodes is what was typed.
TEST_F(SmtpdTest, TextGoesOutInTheFormTheServerTakes) {
  // Makes .txt files go out as text/plain, so that the two attachments are text parts and fall
  // under the same encoding rules as the body.
  WriteFile("VANTOR.INI", "[Mappings]\r\nout=TXT,ttxt,TEXT,text,plain\r\n");
  std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, 5 \xe2\x82\xac";
  // Each repeat adds 26 bytes (24 of text and 2 for "; "), so the loop ends after 76 repeats with
  // 1976 bytes, well above the 998 allowed in one line.
  std::string utf8Line;
  while (utf8Line.size() < 1969) utf8Line += utf8 + "; ";
  std::string fileText = "Datei: " + utf8 + "\n.\nEnde\n";
  std::string longFileText = "kurz\n" + utf8Line + "\n";
  WriteFile("short.txt", fileText);
  WriteFile("long.txt", longFileText);
  const std::string qp = "quoted-printable";
  struct Row {
    const char* name;
    std::string body;
    std::string attachments;
    // Per part: type, charset, the transfer with the server's 8BITMIME and
    // quoted-printable off ("8bit" where 8-bit data may go), and the text.
    struct Expected {
      // An empty eightBitTransfer means that the part names no transfer encoding. The long lines
      // have quoted-printable here because they need it in each of the four combinations of server
      // and option.
      std::string charset, eightBitTransfer, text;
    };
    std::vector<Expected> parts;
  } const rows[] = {
      {"ascii", "Plain words.\r\n.\r\nA dot line.\r\n", "", {{"us-ascii", "", "Plain words.\n.\nA dot line.\n\n"}}},
      {"ascii-long", "Start\r\n" + std::string(1200, 'L') + "\r\n", "",
       {{"us-ascii", qp, "Start\n" + std::string(1200, 'L') + "\n\n"}}},
      {"bare-line-feeds", "one\ntwo\rthree\r\n", "", {{"us-ascii", "", "one\ntwo\nthree\n\n"}}},
      {"utf8", utf8 + "\r\n.leading dot\r\n", "", {{"utf-8", "8bit", utf8 + "\n.leading dot\n\n"}}},
      {"utf8-long", "kurz\r\n" + utf8Line + "\r\n", "", {{"utf-8", qp, "kurz\n" + utf8Line + "\n\n"}}},
      {"files", "Anbei: " + utf8 + "\r\n", PathOf("short.txt") + ";" + PathOf("long.txt"),
       {{"utf-8", "8bit", "Anbei: " + utf8 + "\n\n"}, {"utf-8", "8bit", fileText}, {"utf-8", qp, longFileText}}},
  };
  // Each round has its own server and relay, so its 12 messages (6 rows, each with the option off
  // and on) cannot mix with those of the other round.
  for (bool offered : {true, false}) {
    std::vector<SmtpMessage> messages;
    for (const Row& row : rows) {
      for (bool quotedPrintable : {false, true}) {
        messages.push_back(Message(row.body, (quotedPrintable ? kQuotedPrintable : 0) | kEncodingMime, row.attachments));
        messages.back().subject = std::string(row.name) + (quotedPrintable ? "-qp" : "-plain");
      }
    }
    SmtpdServer server;
    ASSERT_TRUE(server.Start());
    // The third argument is the EHLO keyword the relay holds back; an empty text lets the reply
    // through unchanged.
    TapRelay relay("127.0.0.1", server.port(), offered ? "" : "8BITMIME");
    SmtpSession session;
    ASSERT_EQ(session.Open(Loopback(relay.port())), 1);
    ASSERT_GE(session.Hello(), 200);
    // Shows that the relay had its effect; otherwise the second round would only repeat the first.
    EXPECT_EQ(session.Extensions().eightBitMime, offered);
    for (auto& m : messages) EXPECT_EQ(session.SendMessage(m), 1) << m.subject;
    session.Close();
    std::vector<std::string> delivered;
    for (int i = 0; i < 1500 && (delivered = server.Delivered()).size() < messages.size(); ++i) usleep(20000);
    ASSERT_EQ(delivered.size(), messages.size());
    EXPECT_TRUE(AlertTexts().empty()) << AlertTexts()[0];

    // On the wire: CR LF line ends only, 8-bit bytes only where announced.
    std::string wire = relay.FromClient();
    // Looks at the byte before each line feed in all that the client sent. The failure message
    // shows up to 40 bytes before the place.
    for (size_t lf = wire.find('\n'); lf != std::string::npos; lf = wire.find('\n', lf + 1))
      ASSERT_TRUE(lf > 0 && wire[lf - 1] == '\r') << wire.substr(lf > 40 ? lf - 40 : 0, 80);
    std::map<std::string, std::string> mailCommands;  // by subject
    // Cuts the recorded stream into transactions, each running from one MAIL command to the next.
    // This works only as long as no test text contains "MAIL FROM:" itself.
    for (size_t at = wire.find("MAIL FROM:"); at != std::string::npos;) {
      size_t next = wire.find("MAIL FROM:", at + 1);
      std::string transaction = wire.substr(at, next == std::string::npos ? std::string::npos : next - at);
      size_t subject = transaction.find("\r\nSubject: ");
      ASSERT_NE(subject, std::string::npos);
      // 11 is the length of the text searched for: CR LF and "Subject: ".
      subject += 11;
      std::string name = transaction.substr(subject, transaction.find("\r\n", subject) - subject);
      mailCommands[name] = transaction.substr(0, transaction.find("\r\n"));
      bool eightBitBytes = std::any_of(transaction.begin(), transaction.end(), [](char c) { return c & 0x80; });
      // Checks one direction only, that 8-bit bytes were announced. The comparison with
      // eightBitSent further down also catches an announcement without such data.
      if (eightBitBytes) {
        EXPECT_TRUE(mailCommands[name].ends_with(" BODY=8BITMIME")) << name;
      }
      at = next;
    }

    for (const Row& row : rows) {
      for (bool quotedPrintable : {false, true}) {
        std::string subject = std::string(row.name) + (quotedPrintable ? "-qp" : "-plain");
        SCOPED_TRACE(subject + (offered ? ", 8BITMIME offered" : ", 8BITMIME not offered"));
        std::string stored = WithSubject(delivered, subject);
        ASSERT_FALSE(stored.empty());
        // Goes through the stored file line by line; the limit of 998 does not count the line end.
        // A last line without a line feed ends at the end of the text.
        for (size_t at = 0, end; at < stored.size(); at = end + 1) {
          end = stored.find('\n', at);
          if (end == std::string::npos) end = stored.size();
          EXPECT_LE(end - at, 998u);
        }
        std::vector<StrictPart> parts = ParseStrict(stored);
        ASSERT_EQ(parts.size(), row.parts.size());
        bool eightBitSent = false;
        for (size_t i = 0; i < parts.size(); ++i) {
          const Row::Expected& expected = row.parts[i];
          std::string transfer = expected.eightBitTransfer;
          // 8bit holds only if quoted-printable is off and the server offers 8BITMIME. For
          // "files-plain" with the keyword offered the parts are 8bit, 8bit and quoted-printable;
          // without it all three are quoted-printable. Short ASCII text keeps its empty transfer
          // even with the option on.
          if (transfer == "8bit" && (quotedPrintable || !offered)) transfer = qp;
          // One 8bit part is enough for the whole message to need the announcement in its MAIL
          // command.
          eightBitSent = eightBitSent || transfer == "8bit";
          EXPECT_EQ(parts[i].type, "text/plain") << i;
          EXPECT_EQ(parts[i].charset, expected.charset) << i;
          EXPECT_EQ(parts[i].encoding, transfer) << i;
          EXPECT_EQ(parts[i].text, expected.text) << i;
        }
        std::string mail = mailCommands[subject];
        // SIZE is expected in both rounds, since the relay withholds only 8BITMIME.
        EXPECT_TRUE(std::regex_match(mail, std::regex("MAIL FROM:<jo@mailhost> SIZE=[0-9]+( BODY=8BITMIME)?")))
            << mail;
        EXPECT_EQ(mail.ends_with(" BODY=8BITMIME"), eightBitSent) << mail;
      }
    }
  }
}

// Send opens the session once for all 105 messages, so any new connection on the way has to be
// made inside SendMessage, without losing or repeating a message.
TEST_F(SmtpdTest, MoreThanAHundredMessagesGoOutOverReconnections) {
  std::vector<SmtpMessage> messages;
  for (int i = 0; i < 105; ++i) {
    messages.push_back(Message("Message " + std::to_string(i) + "\r\n", 0));
    messages.back().subject = "Number " + std::to_string(i);
  }
  std::vector<std::string> delivered = Send(messages);
  // Each arrives once; anything else delivered is shown in full.
  for (int i = 0; i < 105; ++i) {
    const std::string subject = "\nSubject: Number " + std::to_string(i) + "\n";
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(),
                            [&](const std::string& m) { return m.find(subject) != std::string::npos; }),
              1)
        << "Number " << i;
  }
  // Catches mail that belongs to none of the numbers, such as a notice from the server. The lambda
  // that collects it runs only if the check fails.
  EXPECT_EQ(delivered.size(), 105u) << [&] {
    std::string others;
    for (const std::string& m : delivered)
      if (m.find("\nSubject: Number ") == std::string::npos) others += "---\n" + m;
    return others;
  }();
}

// Another OpenSMTPD on the machine (the system's, or a test run beside this
// one) must neither stop a server from starting nor take its mail.
TEST_F(SmtpdTest, TwoServersSideBySideEachDeliverTheirOwn) {
  SmtpdServer first, second;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  // Both servers are running before the first message goes out, so mail that strays to the other
  // one would be seen.
  for (SmtpdServer* server : {&first, &second}) {
    SmtpMessage m = Message("Hello\r\n", 0);
    m.subject = server == &first ? "First" : "Second";
    SmtpSession session;
    ASSERT_EQ(session.Open(Loopback(server->port())), 1);
    EXPECT_GE(session.Hello(), 200);
    EXPECT_EQ(session.SendMessage(m), 1);
    session.Close();
  }
  for (SmtpdServer* server : {&first, &second}) {
    std::vector<std::string> delivered;
    // Stops at the first delivery, after 30 seconds at most. The checks that follow want exactly
    // one message and the subject that was sent to this server.
    for (int i = 0; i < 1500 && (delivered = server->Delivered()).empty(); ++i) usleep(20000);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NE(WithSubject(delivered, server == &first ? "First" : "Second"), "");
  }
}

// A PNG and a PDF arrive as attachments of their types with their names,
// byte for byte, after the text part that ends with the signature; read
// with Python's strict policy.
TEST_F(SmtpdTest, APngAndAPdfArriveWithTheirTypesAsAttachments) {
  // The length 16 must be given: the literal contains zero bytes, and without a length the string
  // would end at the first of them, after 8 bytes.
  std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + RandomBytes(5000, 21);
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + RandomBytes(7000, 22);
  // A name outside ASCII, so the test also covers how the file name is encoded in the header.
  const std::string pdfName = "Bericht M\xc3\xa4rz.pdf";
  WriteFile("chart.png", png);
  WriteFile(pdfName, pdf);
  // The signature. The message below sets the option bit 2, and part 1 is then expected to hold
  // this text right after the body.
  WriteFile("signatur.pcv", "-- \r\nJo\r\n");
  std::vector<SmtpMessage> messages{
      Message("See both files.\r\n", kEncodingMime | 2, PathOf("chart.png") + ";" + PathOf(pdfName))};
  messages[0].subject = "files";
  std::vector<std::string> delivered = Send(messages);
  ASSERT_EQ(delivered.size(), 1u);
  std::string out = dir_ + "fields";
  std::vector<std::vector<std::string>> parts;
  // Only the A rows matter here: part number, type, disposition and file name. The number also
  // names the file that holds the part's content.
  for (std::vector<std::string>& row : RunReader("sent_header_fields.py", delivered[0], out)) {
    if (row[0] != "A") continue;
    row.resize(5);
    parts.push_back(row);
  }
  ASSERT_EQ(parts.size(), 3u) << delivered[0];
  // The text part has neither a disposition nor a file name. Both are empty at the end of the row,
  // so they are there only because of the resize above.
  EXPECT_EQ(parts[0], (std::vector<std::string>{"A", "1", "text/plain", "", ""}));
  EXPECT_NE(ReadWholeFile(out + "/part1").find("See both files.\n-- \nJo\n"), std::string::npos);
  EXPECT_EQ(parts[1], (std::vector<std::string>{"A", "2", "image/png", "attachment", "chart.png"}));
  EXPECT_EQ(ReadWholeFile(out + "/part2"), png);
  EXPECT_EQ(parts[2], (std::vector<std::string>{"A", "3", "application/pdf", "attachment", pdfName}));
  EXPECT_EQ(ReadWholeFile(out + "/part3"), pdf);
}

}  // namespace
