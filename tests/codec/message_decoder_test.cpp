// Storing whole messages through the decoder: what lands in IN.MBX, which
// files are saved, and the conversion errors that make the POP client fetch
// a message again as received.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "app/settings.h"
#include "codec/attachment_file.h"
#include "codec/base64.h"
#include "codec/binhex.h"
#include "resources/string_ids.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Ends after its last header line without the blank line, so that a test can add header lines of
// its own and must then close the header itself. Its subject, "Test", also serves as a file name
// in one test below.
const char kHead[] = "From: Sender <s@example.com>\nSubject: Test\nMime-Version: 1.0\n";

// The same seed gives the same bytes on each run, as the standard fixes the sequence of mt19937.
// The bytes range over all 256 values, so NUL, CR and LF may occur in them and must survive
// decoding.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Adds to the shared fixture the one line that the decoder leaves in the text in place of a saved
// file.
class MessageDecoderTest : public DecoderTest {
 protected:
  // The name is joined straight on, so attachDir_ has to end in a separator. The line already ends
  // in CR LF and is therefore added outside Crlf in the expected texts.
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
};

// A message without MIME lines passes through with just its line ends changed. The descriptor is
// filled from the header on the way, and the Status line is both read into it and kept in the
// text.
TEST_F(MessageDecoderTest, PlainMessageIsStoredAsReceived) {
  std::string message = "From: a@b\nSubject: Hello there\nStatus: RO\n\nLine one\n\n  indented\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.text, Crlf(message));
  EXPECT_EQ(s.errors, 0);
  EXPECT_EQ(s.attachmentSaved, 0);
  EXPECT_EQ(s.descriptor.subject, "Hello there");
  EXPECT_EQ(s.descriptor.from, "a@b");
  EXPECT_EQ(s.descriptor.status, "RO");
  EXPECT_TRUE(s.headerEnded);
}

// Follows one multipart message through text part, attachment and epilogue, and checks the three
// things left behind: the stored text, the file, and the recorded place of the "Attachment
// Converted" line.
TEST_F(MessageDecoderTest, TextAndBase64Image) {
  std::string image = RandomBytes(3000, 1);
  std::string message = std::string(kHead) +
                        "Content-Type: multipart/mixed; boundary=\"=====_1\"\n"
                        "Content-Transfer-Encoding: 7bit\n\n"
                        "This is the preamble.\n"
                        "--=====_1\n"
                        "Content-Type: text/plain; charset=us-ascii\n\n"
                        "Hello,\nhere is the picture.\n\n"
                        "--=====_1\n"
                        "Content-Type: image/gif; name=\"pic.gif\"\n"
                        "Content-Transfer-Encoding: base64\n\n" +
                        Base64Lines(image) +
                        "\n--=====_1--\n"
                        "The epilogue.\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  // Preamble, epilogue, boundary lines and part headers are gone, while the message's own header
  // stays whole. Both line ends before the second boundary remain in the text, so the blank line
  // after "picture." is kept.
  std::string expected = Crlf(std::string(kHead) +
                              "Content-Type: multipart/mixed; boundary=\"=====_1\"\n"
                              "Content-Transfer-Encoding: 7bit\n\n"
                              "Hello,\nhere is the picture.\n\n") +
                         Converted("pic.gif");
  EXPECT_EQ(s.text, expected);
  EXPECT_EQ(Attachment("pic.gif"), image);
  // The position is counted from the start of the stored entry, not of the message: the length of
  // the separator written before it, plus the offset of the line in the text.
  EXPECT_EQ(s.attachmentSaved, static_cast<int32_t>(separator_.size() + expected.find("Attachment Converted")));
}

// The inner multipart ends at its own closing boundary, after which the outer one must go on with
// the attachment. The inner preamble and epilogue must not leak into the text.
TEST_F(MessageDecoderTest, NestedAlternativeThenAttachment) {
  std::string message = std::string(kHead) +
                        "Content-Type: multipart/mixed; boundary=outer\n\n"
                        "--outer\n"
                        "Content-Type: multipart/alternative; boundary=inner\n\n"
                        "inner preamble\n"
                        "--inner\n"
                        "Content-Type: text/plain\n\n"
                        "plain text\n"
                        "--inner\n"
                        "Content-Type: text/html\n"
                        "Content-Transfer-Encoding: quoted-printable\n\n"
                        "<p>caf=E9 soft=\nbreak</p>\n"
                        "--inner--\n"
                        "inner epilogue\n"
                        "--outer\n"
                        "Content-Type: application/octet-stream; name=\"data.bin\"\n"
                        "Content-Transfer-Encoding: base64\n\n"
                        "AAECAw==\n"
                        "--outer--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  // The HTML version of the text gives way to the plain one.
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=outer\n\n"
                                              "plain text\n") +
                        Converted("data.bin"));
  // The length is given because the first byte is NUL. "AAEC" decodes to 0, 1, 2 and "Aw==" to 3.
  EXPECT_EQ(Attachment("data.bin"), std::string("\x00\x01\x02\x03", 4));
}

// The enclosed message brings its own header and its own transfer encoding, which governs its body
// alone.
TEST_F(MessageDecoderTest, EnclosedMessage) {
  std::string message = std::string(kHead) +
                        "Content-Type: multipart/mixed; boundary=b\n\n"
                        "--b\n"
                        "Content-Type: text/plain\n\n"
                        "See below.\n"
                        "--b\n"
                        "Content-Type: message/rfc822\n\n"
                        "From: inner@example.com\n"
                        "Subject: Inner\n"
                        "Content-Type: text/plain\n"
                        "Content-Transfer-Encoding: quoted-printable\n\n"
                        "inner =3D body\n"
                        "--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // From and Subject of the inner message stay readable in the text, while its two MIME lines go,
  // since the body is stored decoded: "=3D" has become "=".
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n"
                                              "See below.\n"
                                              "From: inner@example.com\nSubject: Inner\n\n"
                                              "inner = body\n"));
}

// A body that cannot be decoded does not fail the store: the result is still 1 and the damage
// shows in the error count, which the caller has to look at. The half-decoded file must not stay
// behind.
TEST_F(MessageDecoderTest, ConversionErrorsAreCountedAndTheirFilesRemoved) {
  struct Case {
    // Each body has one flaw: "*" is not in the base64 alphabet, and the G in "=4G" is not a
    // hexadecimal digit.
    std::string encoding, body;
  } cases[] = {{"base64", "AAEC*Aw==\n"}, {"quoted-printable", "abc=4Gdef\n"}};
  for (const Case& c : cases) {
    std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                          "Content-Type: application/octet-stream; name=\"x.bin\"\n"
                          "Content-Transfer-Encoding: " + c.encoding + "\n\n" + c.body + "--b--\n";
    Stored s = Store(message);
    EXPECT_EQ(s.result, 1);
    // One flaw counts as one error, even though good data follows it.
    EXPECT_EQ(s.errors, 1) << c.encoding;
    EXPECT_TRUE(AttachmentNames().empty()) << c.encoding;
  }
  // The second fetch stores the message as received.
  std::string message = std::string(kHead) + "Content-Transfer-Encoding: base64\n\nAAEC*Aw==\n";
  // With the second argument true nothing is decoded, so the same bad character that counted as an
  // error before is now plain text.
  Stored raw = Store(message, true);
  EXPECT_EQ(raw.errors, 0);
  EXPECT_EQ(raw.text, Crlf(message));
}

// Attachments of one message compete for names as well as those already on the disk.
TEST_F(MessageDecoderTest, SavedNamesAreUniqueAndKeepTheirExtension) {
  // The part ends in a line end, so that the next boundary, or the closing one, begins a line of
  // its own.
  auto part = [](const std::string& name) {
    return "--b\nContent-Type: application/vnd.ms-excel; name=\"" + name +
           "\"\nContent-Transfer-Encoding: base64\n\nAAEC\n";
  };
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n" + part("BUDGET.XLS") +
                        part("BUDGET.XLS") + part("report.xlsx") + part("my long file name.text") + "--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // The number goes before the extension, which programs use to recognise the file. Blanks are
  // dropped, and neither the long stem nor the four-letter extensions are cut. The list is in byte
  // order: "." sorts before "1", and capitals before small letters.
  EXPECT_EQ(AttachmentNames(),
            (std::vector<std::string>{"BUDGET.XLS", "BUDGET1.XLS", "mylongfilename.text", "report.xlsx"}));
  EXPECT_NE(s.text.find(Converted("BUDGET1.XLS")), std::string::npos);
}

TEST_F(MessageDecoderTest, MappingGivesTheExtension) {
  // The settings file has to be in place before the message is stored. The first field is the
  // extension, and the last two are the content type and subtype.
  WriteFile("VANTOR.INI", "[Mappings]\r\nin=GIF,,,image,gif\r\nout=JPG,,,image,jpeg\r\n");
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                        "Content-Type: image/gif; name=\"pic\"\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--b\n"
                        "Content-Type: image/jpeg; name=\"photo\"\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--b--\n";
  Store(message);
  // The name "pic" takes its extension from the matching in= line. "photo" matches an out= line
  // alone, which is not used for incoming files, so it stays bare.
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"photo", "pic.GIF"}));
}

// The names come from the sender and are hostile on purpose. Two files are planted beforehand
// under names that the attachments ask for, to show that existing files keep their contents.
TEST_F(MessageDecoderTest, HostileNamesStayInTheDirectoryAndNeverOverwrite) {
  WriteWholeFile(attachDir_ + "passwd", "keep me");
  WriteWholeFile(attachDir_ + "CON", "keep me too");
  // The names try path steps with both kinds of slash, bare dots, device names, control
  // characters, excessive length, nothing at all and quotes. Backslashes are doubled twice over,
  // once for C++ and once for the quoted string of the mail header.
  const std::string names[] = {"../../etc/passwd", "/etc/passwd", "..", ".", "a/b\\\\c:d*e?f", "\\\\server\\\\share",
                               "CON", "nul.txt", "bad\x01\x1f\x7fname", std::string(300, 'L') + ".tar.gz",
                               "x." + std::string(40, 'e'), "", "\"quoted\"", "..\\\\..\\\\win.ini"};
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n";
  for (const std::string& name : names)
    message += "--b\nContent-Type: application/octet-stream; name=\"" + name +
               "\"\nContent-Transfer-Encoding: base64\n\nAAEC\n";
  message += "--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(Attachment("passwd"), "keep me");
  EXPECT_EQ(Attachment("CON"), "keep me too");
  std::vector<std::string> saved = AttachmentNames();
  // No part may be lost for its name: 14 attachments and the two planted files make 16.
  EXPECT_EQ(saved.size(), std::size(names) + 2);
  for (const std::string& name : saved) {
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_EQ(name.find('/'), std::string::npos);
    // The sum is 84 bytes, so the stem of 300 letters has to be cut to come within it.
    EXPECT_LE(name.size(), 64u + 1 + 16 + 3) << name;
    // Taken as unsigned char so that bytes from 128 up compare as large numbers and not as
    // negative ones. Control characters, DEL and bytes outside ASCII must be gone, as the names
    // sent hold no readable letters beyond it.
    for (unsigned char c : name) EXPECT_TRUE(c >= 32 && c < 127) << name;
  }
  // Nothing was written outside the attachment directory.
  struct stat info;
  // A result other than zero means that stat found no such file.
  EXPECT_NE(stat((dir_ + "passwd").c_str(), &info), 0);
  EXPECT_NE(stat((dir_ + "win.ini").c_str(), &info), 0);
}

// Covers three ways of sending a file name outside ASCII: the RFC 2231 form with its character
// set, the same form split into numbered pieces, and an RFC 2047 encoded word inside a plain
// parameter.
TEST_F(MessageDecoderTest, AttachmentNamedOnlyByItsDispositionIsSavedUnderTheDecodedName) {
  // In the second name the first piece is percent-encoded Latin-1 and the next one plain, so
  // decoding has to go by piece. %FC is one byte in Latin-1 but two, C3 BC, in the saved UTF-8
  // name.
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                        "Content-Type: text/plain\n\nSee the files.\n--b\n"
                        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                        "Content-Disposition: attachment;\n filename*=UTF-8''r%C3%A9sum%C3%A9%20%E2%82%AC.pdf\n\nAAEC\n--b\n"
                        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                        "Content-Disposition: attachment;\n filename*0*=iso-8859-1''Gr%FC;\n filename*1=\"nde.txt\"\n\nAAEC\n--b\n"
                        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                        "Content-Disposition: attachment; filename=\"=?UTF-8?Q?=D0=9C=D0=B8=D1=80.doc?=\"\n\nAAEC\n--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // Blanks are left out of saved names as ever; letters outside ASCII stay.
  const std::string resume = "r\xc3\xa9sum\xc3\xa9\xe2\x82\xac.pdf";
  const std::string gruende = "Gr\xc3\xbcnde.txt";
  const std::string mir = "\xd0\x9c\xd0\xb8\xd1\x80.doc";
  // Byte order again: "G", then "r", then the Cyrillic name, whose first byte is D0. The text
  // below lists the files in the order of the message instead.
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{gruende, resume, mir}));
  EXPECT_EQ(Attachment(resume), std::string("\0\1\2", 3));
  // Each part header held only MIME lines: none of it stays in the text.
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\nSee the files.\n") +
                        Converted(resume) + Converted(gruende) + Converted(mir));
}

// Both parameters use the extended form with character set and language marks, which must not stop
// their lines from being recognised as MIME lines.
TEST_F(MessageDecoderTest, TextPartWithRfc2231ParametersLosesItsHeader) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                        "Content-Type: text/plain; charset*=us-ascii'en'us-ascii\n"
                        "Content-Disposition: inline; filename*=UTF-8''notes.txt\n\nThe notes.\n--b--\n";
  Stored s = Store(message);
  // Named, the text part is a file; its header leaves the text either way.
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n") + Converted("notes.txt"));
  // The line end before a boundary belongs to the boundary, so the file ends with the full stop.
  EXPECT_EQ(Attachment("notes.txt"), "The notes.");
}

// Calls the naming function directly, without storing a message.
TEST_F(MessageDecoderTest, NamesOutsideAsciiKeepOnlyCharactersThatShow) {
  // The saved name drops characters that do not show or that mislead, such as the override that
  // would display letters in reverse, as well as bytes that are not valid UTF-8.
  struct Case {
    std::string name, saved;
  } const cases[] = {
      {"na\xc3\xafve caf\xc3\xa9.txt", "na\xc3\xafvecaf\xc3\xa9.txt"},
      {"\xe2\x80\xae" "fdp.exe", "fdp.exe"},                // right-to-left override
      {"a\xe2\x80\x8b" "b\xc2\xa0" "c\xc2\x85" "d.txt", "abcd.txt"},  // zero width, no-break space, C1 control
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
      {"bad\xc3" "utf8\xff.txt", "badutf8.txt"},
      {std::string(70, 'x') + "\xc3\xa9.txt", std::string(64, 'x') + ".txt"},
      {std::string(63, 'x') + "\xc3\xa9\xc3\xa9.txt", std::string(63, 'x') + "\xc3\xa9.txt"},
  };
  // The stem is limited to 64 characters, not bytes. Of 63 x and two accented letters the first
  // accented one still fits as number 64, although the stem is then 65 bytes long; a letter is
  // never cut in the middle in these rows. Behind 70 x no accented letter is left.
  for (const Case& c : cases) EXPECT_EQ(MakeDosFileName(c.name), c.saved) << c.name;
}

// Three degrees of a broken multipart: no closing boundary, no boundary line at all, and no
// boundary parameter. None of them may lose text.
TEST_F(MessageDecoderTest, BoundaryThatNeverCloses) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=never\n\n"
                        "--never\nContent-Type: text/plain\n\ntext goes on\nand on\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // The end of the message ends the open part. The opening boundary and the part header are still
  // taken out.
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=never\n\ntext goes on\nand on\n"));
  // No boundary line at all: the body is kept as it came.
  message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=absent\n\nline 1\nline 2\n";
  // The header promises parts that never come. The lines first read as a preamble must therefore
  // not be dropped as they are in a proper multipart.
  EXPECT_EQ(Store(message).text, Crlf(message));
  // A multipart without a boundary parameter is text.
  message = std::string(kHead) + "Content-Type: multipart/mixed\n\n--x\nline\n";
  EXPECT_EQ(Store(message).text, Crlf(message));
}

// A blank line directly after the boundary means an empty part header, and the part is then text.
// Blanks and tabs after a boundary, or after its closing dashes, do not stop it from being
// recognised.
TEST_F(MessageDecoderTest, PartWithoutHeaderLinesAndTransportPadding) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n"
                        "--b\n\nno header here\n--b \t\nContent-Type: text/plain\n\nsecond\n--b--  \n";
  Stored s = Store(message);
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\nno header here\nsecond\n"));
}

TEST_F(MessageDecoderTest, MessageEndingInsideItsHeader) {
  // The message stops in the middle of its last header line, without even a line end.
  Stored s = Store("From: a@b\nSubject: only a header");
  EXPECT_EQ(s.result, 1);
  // The unfinished line is given its line end and the header its closing blank line, so the stored
  // entry keeps the form of a message. The cut-off line still reaches the descriptor.
  EXPECT_EQ(s.text, "From: a@b\r\nSubject: only a header\r\n\r\n");
  EXPECT_EQ(s.descriptor.subject, "only a header");
  // And a part header cut off by the end of the message.
  s = Store(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/gif\n");
  EXPECT_EQ(s.result, 1);
  EXPECT_TRUE(AttachmentNames().empty());
}

TEST_F(MessageDecoderTest, Richtext) {
  Stored s = Store(std::string(kHead) + "Content-Type: text/richtext\n\n<bold>hi</bold>\n");
  // The body is not converted but put between x-rich marks, the closing one after the body's last
  // line end. The Content-Type line stays in the header.
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: text/richtext\n\n<x-rich><bold>hi</bold>\n</x-rich>\n"));
}

// Here the message is itself the attachment, so its header is the message header and has to stay.
TEST_F(MessageDecoderTest, WholeBodyAttachmentKeepsTheMessageHeader) {
  std::string message = "Content-Type: application/pdf; name=\"doc.pdf\"\nMime-Version: 1.0\n"
                        "Content-Transfer-Encoding: base64\n\nJVBERi0=\n";
  Stored s = Store(message);
  // Of the MIME lines, Content-Transfer-Encoding alone goes: the data is now decoded in the file,
  // and the line would no longer be true of the stored text.
  EXPECT_EQ(s.text, Crlf("Content-Type: application/pdf; name=\"doc.pdf\"\nMime-Version: 1.0\n\n") +
                        Converted("doc.pdf"));
  EXPECT_EQ(Attachment("doc.pdf"), "%PDF-");
}

// With no name in either the type or a disposition, the subject of the message gives one. The type
// suggests no extension here, so the file is plain "Test".
TEST_F(MessageDecoderTest, SubjectNamesAnUnnamedAttachment) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                        "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC\n--b--\n";
  Store(message);
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"Test"}));
}

// Runs the same message twice through a replaced save dialog, first cancelled and then answered.
TEST_F(MessageDecoderTest, SaveDialogWhenAutomaticSavingIsOff) {
  SetSettingNumber(kSettingAutoReceive, 0);
  std::vector<std::string> asked;
  std::string answer;
  // The chooser holds references to asked and answer, so changing answer later changes what the
  // next dialog returns. For the same reason the previous chooser has to be put back before these
  // locals go out of scope.
  SaveFileChooser previous = SetSaveFileChooser(
      [&](const std::string& title, const std::string& name, const std::string& directory) {
        asked = {title, name, directory};
        return answer;
      });
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                        "Content-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n\n"
                        "AAEC\n--b--\n";
  // Cancelled: the part stays in the message as received.
  Stored s = Store(message);
  // The dialog is offered the attachment's own name and the automatic directory as its starting
  // point.
  EXPECT_EQ(asked, (std::vector<std::string>{"Save Attachment", "a.bin", attachDir_}));
  EXPECT_NE(s.text.find("AAEC\r\n"), std::string::npos);
  EXPECT_EQ(s.attachmentSaved, 0);
  // Chosen: saved there.
  answer = dir_ + "chosen.bin";
  s = Store(message);
  EXPECT_EQ(ReadFile("chosen.bin"), std::string("\x00\x01\x02", 3));
  // The line gives the full path chosen. That lies outside the attachment directory, so Converted
  // cannot build the expected text here.
  EXPECT_NE(s.text.find("Attachment Converted: " + answer), std::string::npos);
  SetSaveFileChooser(previous);
}

// An unusable directory must not lose the attachment silently: first an alert names the directory,
// then the user is asked for a place.
TEST_F(MessageDecoderTest, UnusableDirectoryIsReportedThenTheDialogAsks) {
  // The directory is named but not created, and the decoder is not expected to create it.
  SetSettingText(kSettingAutoReceiveDirectory, (dir_ + "missing").c_str());
  int asked = 0;
  // The empty answer cancels, so no file is written. The test is about what the user is told and
  // asked.
  SaveFileChooser previous = SetSaveFileChooser([&](const std::string&, const std::string&, const std::string&) {
    ++asked;
    return std::string();
  });
  Store(std::string(kHead) + "Content-Type: image/gif\nContent-Transfer-Encoding: base64\n\nAAEC\n");
  // Must be an assertion that ends the test, as the next line reads the first alert.
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "Directory " + dir_ + "missing does not exist or can't be written to.");
  EXPECT_EQ(asked, 1);
  SetSaveFileChooser(previous);
}

// --- AppleSingle and AppleDouble ------------------------------------------

std::string BigEndian(uint32_t v, int bytes) {
  std::string out;
  // Goes from the highest byte down, and the cast keeps the low 8 bits of each shift.
  // BigEndian(26, 2) gives 0x00 at s = 8 and 0x1A at s = 0. The counter is signed, so the loop can
  // end below zero.
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out += static_cast<char>(v >> s);
  return out;
}

// An AppleSingle (magic 0x00051600) or AppleDouble (0x00051607) file.
std::string AppleFile(bool single, const std::string& name, const std::string& type, const std::string& creator,
                      const std::string& data) {
  // Type and creator are expected to be 4 characters each. With 24 zero bytes that makes the 32
  // bytes stated in the entry below; other lengths would shift the data fork away from its offset.
  std::string finder = type + creator + std::string(24, '\0');
  int entries = single ? 3 : 2;
  // The fixed header is 4 + 4 + 16 + 2 = 26 bytes, and each entry adds three numbers of 4 bytes.
  // The contents thus start at 62 in an AppleSingle file and at 50 in an AppleDouble one.
  uint32_t offset = 26 + 12 * entries;
  std::string out = BigEndian(single ? 0x00051600 : 0x00051607, 4) + BigEndian(0x00020000, 4) + std::string(16, '\0') +
                    BigEndian(entries, 2);
  // An entry is an identifier, an offset from the start of the file and a length. For the 14
  // letters of "Quarterly Plan" in an AppleDouble file, the name lies at 50 and the finder
  // information at 64.
  out += BigEndian(3, 4) + BigEndian(offset, 4) + BigEndian(static_cast<uint32_t>(name.size()), 4);
  out += BigEndian(9, 4) + BigEndian(offset + static_cast<uint32_t>(name.size()), 4) + BigEndian(32, 4);
  // Only the single form carries the data fork. In the double form the data is a body part of its
  // own, and the entry count above has to agree with that.
  if (single)
    out += BigEndian(1, 4) + BigEndian(offset + static_cast<uint32_t>(name.size()) + 32, 4) +
           BigEndian(static_cast<uint32_t>(data.size()), 4);
  // The order must match the offsets written above: name, finder information, data.
  return out + name + finder + (single ? data : "");
}

TEST_F(MessageDecoderTest, AppleDoublePairSavesOneFileUnderTheMacintoshName) {
  // The mapping has the creator before the type, the reverse of their order in the finder
  // information.
  WriteFile("VANTOR.INI", "[Mappings]\r\nin=DOC,MSWD,WDBN\r\n");
  std::string data = RandomBytes(500, 5);
  std::string message = std::string(kHead) + "Content-Type: multipart/appledouble; boundary=d\n\n--d\n"
                        "Content-Type: application/applefile\nContent-Transfer-Encoding: base64\n\n" +
                        Base64Lines(AppleFile(false, "Quarterly Plan", "WDBN", "MSWD", "")) +
                        "--d\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" +
                        Base64Lines(data) + "--d--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // The first part gives the name and, through the mapping, the extension; the second gives the
  // bytes. The header part itself is not saved as a file.
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"QuarterlyPlan.DOC"}));
  EXPECT_EQ(Attachment("QuarterlyPlan.DOC"), data);
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/appledouble; boundary=d\n\n") +
                        Converted("QuarterlyPlan.DOC"));
}

TEST_F(MessageDecoderTest, AppleSingleSavesItsDataFork) {
  std::string data = RandomBytes(1000, 6);
  // The junk goes inside the base64 data behind the data fork, so it is decoded along with the
  // file and can be told apart by the stated length alone.
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
                        "Content-Type: application/applefile\nContent-Transfer-Encoding: base64\n\n" +
                        Base64Lines(AppleFile(true, "chart.pict", "PICT", "ttxt", data) + "trailing junk") + "--m--\n";
  Stored s = Store(message);
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"chart.pict"}));
  // The data-fork length bounds what is written.
  EXPECT_EQ(Attachment("chart.pict"), data);
}

// The lengths and offsets are the sender's word and must be checked against the data really there,
// in a way that does not overflow.
TEST_F(MessageDecoderTest, AppleSingleWithOffsetsPastTheData) {
  // Four entries with 5 bytes behind them. The name's offset and length wrap round when added in
  // 32 bits. The finder entry points into the header and is shorter than 32 bytes. One data fork
  // starts far past the end, the other at 0 with the largest possible length.
  std::string hostile = BigEndian(0x00051600, 4) + BigEndian(0x00020000, 4) + std::string(16, '\0') + BigEndian(4, 2) +
                        BigEndian(3, 4) + BigEndian(0xFFFFFFF0u, 4) + BigEndian(0xFFFFFFFFu, 4) +
                        BigEndian(9, 4) + BigEndian(5, 4) + BigEndian(8, 4) +
                        BigEndian(1, 4) + BigEndian(0x7FFFFFFFu, 4) + BigEndian(100, 4) +
                        BigEndian(1, 4) + BigEndian(0, 4) + BigEndian(0xFFFFFFFFu, 4) + "short";
  std::string message = std::string(kHead) + "Content-Type: application/applefile\nContent-Transfer-Encoding: base64\n\n" +
                        Base64Lines(hostile);
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_TRUE(AttachmentNames().empty());
  // Entry count far beyond the data.
  hostile = BigEndian(0x00051600, 4) + std::string(20, '\0') + BigEndian(0xFFFF, 2) + "xx";
  s = Store(std::string(kHead) + "Content-Type: application/applefile\nContent-Transfer-Encoding: base64\n\n" +
            Base64Lines(hostile));
  // Asks just that the store comes to its normal end. What becomes of the part is left open here.
  EXPECT_EQ(s.result, 1);
}

// --- BinHex in a text body --------------------------------------------------

// The encoded file from its opening ":" on.
std::string BinHexData(const std::string& name, const std::string& type, const std::string& creator,
                       const std::string& data) {
  // A fresh encoder for each file, since Begin, Encode and Finish carry its state from one call to
  // the next.
  BinHexEncoder encoder;
  BinHexHeader header;
  header.name = name;
  header.type = type;
  header.creator = creator;
  // Must be set before Begin, which writes the header ahead of any data.
  header.dataLength = static_cast<uint32_t>(data.size());
  std::string out;
  // The three calls append to the same string and have to come in this order: header, data, then
  // the end of the encoding.
  encoder.Begin(header, out);
  encoder.Encode(data.data(), data.size(), out);
  encoder.Finish(out);
  return out;
}

std::string BinHexText(const std::string& name, const std::string& type, const std::string& creator,
                       const std::string& data) {
  // The announcement stands on a line of its own, and the data follows directly on the next.
  return "(This file must be converted with BinHex 4.0)\r\n" + BinHexData(name, type, creator, data);
}

// No MIME lines here: the file is found by its announcement within ordinary text. The lines before
// and after it must stay, with the "Attachment Converted" line in the place of the encoded block.
TEST_F(MessageDecoderTest, BinHexInATextBodyBecomesAFile) {
  std::string data = RandomBytes(2000, 8);
  std::string message = "From: a@b\nSubject: binhex\n\nHere it comes:\n" + BinHexText("Picture", "PICT", "8BIM", data) +
                        "After the file.\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  EXPECT_EQ(s.text, Crlf("From: a@b\nSubject: binhex\n\nHere it comes:\n") + Converted("Picture") +
                        "After the file.\r\n");
  EXPECT_EQ(Attachment("Picture"), data);
}

TEST_F(MessageDecoderTest, BinHexTextFileGetsLineFeedsAndTheMappedExtension) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nin=TXT,ttxt,TEXT\r\n");
  std::string message = "Subject: t\n\n" + BinHexText("notes", "TEXT", "ttxt", "one\rtwo\r");
  Store(message);
  // The type TEXT marks the file as text, so each CR of the Macintosh form becomes CR LF. Creator
  // and type together match the mapping, which adds the extension to "notes".
  EXPECT_EQ(Attachment("notes.TXT"), "one\r\ntwo\r\n");
}

TEST_F(MessageDecoderTest, BinHexCrcErrorKeepsTheTextAndCountsAnError) {
  std::string text = BinHexText("broken", "BINA", "CRTR", RandomBytes(600, 9));
  // The line feed ends the announcement, so 60 characters on lies within the encoded data. Both A
  // and B belong to the BinHex alphabet: the changed character still decodes, and the checksum
  // alone can reveal it.
  size_t at = text.find('\n') + 60;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  std::string message = "Subject: t\n\n" + text;
  Stored s = Store(message);
  EXPECT_EQ(s.errors, 1);
  // The encoded text is stored unchanged, so the reader still has all that was received.
  EXPECT_EQ(s.text, Crlf(message));
  EXPECT_TRUE(AttachmentNames().empty());
  ASSERT_EQ(ui().alerts.size(), 1u);
  EXPECT_EQ(ui().alerts[0].text, "CRC error encountered while decoding attachment.");
}

TEST_F(MessageDecoderTest, TruncatedBinHexLeavesNoFile) {
  std::string text = BinHexText("cut", "BINA", "CRTR", RandomBytes(3000, 10));
  // Half of the encoding is left, without its closing ":", and a line end is added so that the
  // message ends in a whole line.
  std::string message = "Subject: t\n\n" + text.substr(0, text.size() / 2) + "\n";
  Stored s = Store(message);
  EXPECT_EQ(s.errors, 1);
  EXPECT_TRUE(AttachmentNames().empty());
  // By the time the end is missed a file has been begun. It has to go, and the encoded lines must
  // come back into the text.
  EXPECT_EQ(s.text, Crlf(message));
}

// What other tools write before the data: the announcement is recognised by
// its opening words, and the data must follow it, after blank lines only.
TEST_F(MessageDecoderTest, BinHexAnnouncementsOfOtherTools) {
  struct Case {
    const char* lead;  // the lines before the data's ":"
    bool converted;
  };
  // The near misses fix the rule: small first letter, leading blank, missing parenthesis and a
  // word cut short are all refused. A sentence that opens rightly but has other text before the
  // data is refused as well, unless it is the full announcement for BinHex 4.0.
  const Case cases[] = {
      {"(This file must be converted with BinHex 4.0)\n", true},
      // Our own announcement: the data starts at the next ":" wherever it stands.
      {"(This file must be converted with BinHex 4.0)\nsee below\n", true},
      {"(This file must be converted; you knew that already.)\n\n", true},
      {"(This file must be converted with BinHex)\n \n\t\n", true},
      {"(This file must be converted with BinHex 5.0)\n", true},
      {"(This file must be converted\n", true},
      {"(this file must be converted with BinHex 4.0)\n", false},
      {" (This file must be converted with BinHex 4.0)\n", false},
      {"This file must be converted with BinHex 4.0\n", false},
      {"(This file must be convert\n", false},
      {"(This file must be converted to PDF before printing.)\nThanks.\n", false},
      {"", false},
  };
  std::string data = RandomBytes(500, 12);
  for (const Case& c : cases) {
    // The rows reuse one file name. A file left from the row before would make the next one come
    // out numbered.
    std::filesystem::remove_all(attachDir_);
    std::filesystem::create_directories(attachDir_);
    std::string head = "Subject: t\n\nBefore.\n";
    std::string message = head + c.lead + BinHexData("variant", "BINA", "CRTR", data) + "After.\n";
    Stored s = Store(message);
    // A refused announcement is no error: the block was simply never taken for an attachment.
    EXPECT_EQ(s.errors, 0) << c.lead;
    if (c.converted) {
      EXPECT_EQ(s.text, Crlf(head) + Converted("variant") + "After.\r\n") << c.lead;
      EXPECT_EQ(Attachment("variant"), data) << c.lead;
    } else {
      // Nothing may be missing here, neither the lead nor the encoded block.
      EXPECT_EQ(s.text, Crlf(message)) << c.lead;
      EXPECT_TRUE(AttachmentNames().empty()) << c.lead;
    }
  }
}

TEST_F(MessageDecoderTest, MacutilsBinHexBecomesAFile) {
  std::string text = ReadWholeFile(VectorPath("macutils_sample.hqx"));
  std::string data = ReadWholeFile(VectorPath("macutils_sample.bin"));
  // A search backwards from position 0 can match nowhere but at the start. It makes sure that the
  // sample really has the other tool's announcement and its blank line before the data.
  ASSERT_EQ(text.rfind("(This file must be converted; you knew that already.)\n\n:", 0), 0u);
  Stored s = Store("From: a@b\nSubject: old tool\n\n" + text + "Regards\n");
  EXPECT_EQ(s.errors, 0);
  // The name comes out of the encoded header, as nothing in the message gives one.
  EXPECT_EQ(s.text, Crlf("From: a@b\nSubject: old tool\n\n") + Converted("sample.bin") + "Regards\r\n");
  // Its type is TEXT: Macintosh line ends become CR LF.
  std::string lines;
  // Builds the expected file from the raw sample by widening each CR. Other bytes are copied as
  // they are.
  for (char c : data) lines += c == '\r' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Attachment("sample.bin"), lines);
}

// --- fetches that do not end well -------------------------------------------

// A message with two attachments of 40 base64 lines each, DATA.BIN then
// REPORT.DOC, cut off after `lines` of their 80 lines: no closing boundary.
std::string TwoAttachments(int lines) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n";
  const char* names[] = {"DATA.BIN", "REPORT.DOC"};
  // Each part uses up 40 lines. With 20 the count falls to -20 and the second part is not begun.
  // With 40 it falls to 0, so REPORT.DOC has its boundary and header but no data. With 60 it gets
  // 20 lines, and with 80 both are full.
  for (int part = 0; part < 2 && lines >= 0; ++part, lines -= 40) {
    message += std::string("--b\nContent-Type: application/octet-stream; name=\"") + names[part] +
               "\"\nContent-Transfer-Encoding: base64\n\n";
    // Each line holds 44 characters, which decode to the 33 bytes 0 to 32, so a complete file has
    // 1,320 bytes.
    for (int i = 0; i < std::min(lines, 40); ++i) message += "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g\n";
  }
  return message;
}

TEST_F(MessageDecoderTest, KilledFetchLeavesNoAttachmentAndTheRefetchTakesTheFirstNames) {
  // The kill has to end a whole process, so it happens in a child, and the test itself goes on to
  // look at what was left.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Store must not come back in the child, or the child would run the rest of this test a second
  // time on the same directory.
  if (child == 0) Store(TwoAttachments(20), false, 100000, 2047, StoreEnd::kKill);
  int status = 0;
  // Waiting does more than fix the order: it also clears the ended child from the process table,
  // so its number no longer counts as running when the next fetch looks at the leftovers.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The kill is played by an exit and not by a signal, so a crash in the child would fail here.
  ASSERT_TRUE(WIFEXITED(status));
  // The killed run left its unfinished file under a temporary name only.
  for (const std::string& name : AttachmentNames()) {
    EXPECT_EQ(name[0], '.') << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
  }
  // A file of the user's that merely looks alike, and one of a process that
  // still runs (pid 1), are never removed.
  WriteWholeFile(attachDir_ + ".notes.part", "mine");
  WriteWholeFile(attachDir_ + ".X.BIN.1.part", "running");
  // The whole message this time, with its closing boundary added to the 80 lines.
  Stored s = Store(TwoAttachments(80) + "--b--\n");
  EXPECT_EQ(s.result, 1);
  // The two planted files are still there, the child's is gone, and the new attachments have plain
  // names with no number, as nothing held those names.
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{".X.BIN.1.part", ".notes.part", "DATA.BIN", "REPORT.DOC"}));
  EXPECT_NE(s.text.find(Converted("DATA.BIN")), std::string::npos);
}

// Complete attachments take their names only when the message naming them
// is kept: killed before, the fetch leaves temporary files alone.
TEST_F(MessageDecoderTest, AttachmentsOfAMessageNotYetKeptStayTemporaryThroughAKill) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // All data has arrived and both parts are closed; the process ends at the last step, before the
  // message counts as kept.
  if (child == 0) Store(TwoAttachments(80) + "--b--\n", false, 100000, 2047, StoreEnd::kKillBeforeKept);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::vector<std::string> left = AttachmentNames();
  // Exactly two, unlike the loop in the test above, which would also pass on an empty directory.
  EXPECT_EQ(left.size(), 2u);
  for (const std::string& name : left) {
    EXPECT_EQ(name[0], '.') << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
  }
  // The next fetch clears them away, and its files take the first names.
  Stored s = Store(TwoAttachments(80) + "--b--\n");
  EXPECT_EQ(s.result, 1);
  // Had the killed fetch already taken the final names, these would come out numbered.
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"DATA.BIN", "REPORT.DOC"}));
  EXPECT_NE(s.text.find(Converted("REPORT.DOC")), std::string::npos);
}

// Names settled before any file takes one are still never the same.
TEST_F(MessageDecoderTest, TwoAttachmentsOfOneNameInOneMessageGetTwoNames) {
  std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n";
  // Different bytes in the two parts show which one got which name: "AAEC" decodes to 0, 1, 2 and
  // "AwQF" to 3, 4, 5.
  for (const char* bytes : {"AAEC", "AwQF"})
    message += std::string("--b\nContent-Type: application/octet-stream; name=\"SAME.BIN\"\n"
                           "Content-Transfer-Encoding: base64\n\n") + bytes + "\n";
  Stored s = Store(message + "--b--\n");
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"SAME.BIN", "SAME1.BIN"}));
  EXPECT_EQ(Attachment("SAME.BIN"), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(Attachment("SAME1.BIN"), std::string("\x03\x04\x05", 3));
  // The text must already name the numbered file, as it is written before the files take their
  // names.
  EXPECT_NE(s.text.find(Converted("SAME1.BIN")), std::string::npos);
}

// A message that is not kept will be fetched again with its attachments, so even the completed
// ones have to go, or each attempt would add another set.
TEST_F(MessageDecoderTest, FailedMessageTakesItsFinishedAttachmentsWithIt) {
  struct Case {
    const char* what;
    std::string message;
    // How the store ends: dropped with the message incomplete, or complete and then given up.
    StoreEnd end;
  } cases[] = {
      {"dropped in the first attachment", TwoAttachments(20), StoreEnd::kDrop},
      {"dropped after a finished attachment", TwoAttachments(60), StoreEnd::kDrop},
      {"dropped between attachments", TwoAttachments(40), StoreEnd::kDrop},
      {"stored, then not kept", TwoAttachments(80) + "--b--\n", StoreEnd::kDiscard},
  };
  for (const Case& c : cases) {
    // The result is not looked at, since the directory alone shows whether the clean-up worked.
    Store(c.message, false, 100000, 2047, c.end);
    EXPECT_TRUE(AttachmentNames().empty()) << c.what;
    // The fetch again saves under the first names.
    Stored again = Store(TwoAttachments(80) + "--b--\n");
    EXPECT_EQ(again.result, 1) << c.what;
    EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"DATA.BIN", "REPORT.DOC"})) << c.what;
    // The directory goes along with its files and has to be made again, or the next row would find
    // its names taken.
    std::filesystem::remove_all(attachDir_);
    mkdir(attachDir_.c_str(), 0700);
  }
}

TEST_F(MessageDecoderTest, AttachmentsNeverTakeTheNamesOfTheProgramsFiles) {
  // No attachment directory: attachments land beside the program's data.
  SetSettingText(kSettingAutoReceiveDirectory, "");
  WriteFile("IN.MBX", "");
  // Notes what was there beforehand, so that the sweep at the end judges the new files alone.
  std::vector<std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) before.push_back(entry.path().filename());
  // Names of program files get an underscore at the end, whatever their case. Two rows show what
  // is left alone: "mbx" has no extension, and "in.mbx.txt" loses its inner dot and so is no
  // program name any longer.
  const std::pair<std::string, std::string> cases[] = {
      {"IN.MBX", "IN.MBX_"},           {"in.mbx", "in.mbx_"},           {"Trash.Mbx", "Trash.Mbx_"},
      {"Work.FOL", "Work.FOL_"},       {"IN.TOC", "IN.TOC_"},           {"descmap.pcv", "descmap.pcv_"},
      {"DESCMAP.TMP", "DESCMAP.TMP_"}, {"vantor.ini", "vantor.ini_"},   {"NNDBASE.TXT", "NNDBASE.TXT_"},
      {"nndbase.toc", "nndbase.toc_"}, {"nndbase.tmp", "nndbase.tmp_"}, {"rcpdbase.txt", "rcpdbase.txt_"},
      {"Signatur.PCV", "Signatur.PCV_"}, {"signatur.alt", "signatur.alt_"}, {"VANTOR.LOG", "VANTOR.LOG_"},
      {"vantor.old", "vantor.old_"},   {"in.mbx.txt", "inmbx.txt"},     {"mbx", "mbx"},
      {"POPUIDS-0123456789abcdef0123456789ABCDEF", "POPUIDS-0123456789abcdef0123456789ABCDEF_"},
  };
  for (const auto& [name, saved] : cases) {
    std::string message = std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
                          "Content-Type: application/octet-stream; name=\"" + name +
                          "\"\nContent-Transfer-Encoding: base64\n\nAAEC\n--b--\n";
    Stored s = Store(message);
    EXPECT_NE(s.text.find("Attachment Converted: " + dir_ + saved + "\r\n"), std::string::npos) << name;
    EXPECT_EQ(ReadFile(saved), std::string("\x00\x01\x02", 3)) << name;
    // The != between two truths asks that exactly one of them holds. Either the name is a program
    // file's and was changed further, or it is not and the ordinary cleaning gave the saved name.
    // A name both protected and saved as it was would fail.
    EXPECT_TRUE(IsProgramFileName(name) != (saved == MakeDosFileName(name))) << name;
  }
  // A second IN.MBX is numbered as a neutral name too.
  Store(std::string(kHead) + "Content-Type: application/octet-stream; name=\"IN.MBX\"\n"
        "Content-Transfer-Encoding: base64\n\nAAEC\n");
  // The number goes into the stem and the underscore stays at the end, so numbering does not lead
  // back to a protected name.
  EXPECT_EQ(ReadFile("IN1.MBX_"), std::string("\x00\x01\x02", 3));
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    std::string name = entry.path().filename();
    if (std::find(before.begin(), before.end(), name) != before.end() || name == "VANTOR.INI") continue;
    // Looks at the directory as a whole, which also catches a file saved under a name other than
    // the one expected above.
    EXPECT_FALSE(IsProgramFileName(name)) << name;
  }
}

// --- cross-check with Python's email package -------------------------------

TEST_F(MessageDecoderTest, AttachmentsMatchPythonsDecoding) {
  ASSERT_TRUE(ToolExists("python3"));
  // The sizes sit at the edges of base64: 57 bytes fill one line of 76 characters exactly, and 58
  // begin a second line. The quoted-printable part leaves out CR and LF, so its line breaks are
  // soft ones. The fixed seed repeats the same message on each run.
  const char* script = R"PY(
import email.mime.multipart, email.mime.text, email.mime.application, email.mime.image, email.encoders, random, sys
random.seed(4)
m = email.mime.multipart.MIMEMultipart()
m['From'] = 'p@example.com'; m['Subject'] = 'python'
m.attach(email.mime.text.MIMEText('Hello caf\u00e9\n' * 40, 'plain', 'utf-8'))
for i, size in enumerate([0, 1, 57, 58, 4000, 100000]):
    part = email.mime.application.MIMEApplication(bytes(random.getrandbits(8) for _ in range(size)), Name='file%d.bin' % i)
    m.attach(part)
# Binary data without line breaks: long lines, soft breaks, every other byte.
qp = email.mime.application.MIMEApplication(b'line = ' * 50 + bytes(b for b in range(256) if b not in (10, 13)), Name='qp.dat', _encoder=email.encoders.encode_quopri)
m.attach(qp)
sys.stdout.buffer.write(m.as_bytes())
)PY";
  std::string message;
  // The shell hands the script, read from standard input, to Python as its argument, so no quoting
  // of the script itself is needed.
  ASSERT_EQ(RunTool("python3 -c \"$(cat)\"", script, &message), 0);
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  // Goes by the name parameter, which the text part lacks. The added ".py" ending keeps Python's
  // files apart from ours.
  const char* extract = R"PY(
import email, sys
m = email.message_from_binary_file(open(sys.argv[1], 'rb'))
for part in m.walk():
    name = part.get_param('name')
    if name:
        open(sys.argv[2] + name + '.py', 'wb').write(part.get_payload(decode=True))
)PY";
  WriteFile("message.eml", Crlf(message));
  WriteFile("extract.py", extract);
  std::string out;
  ASSERT_EQ(RunTool("python3 " + PathOf("extract.py") + " " + PathOf("message.eml") + " " + dir_, "", &out), 0) << out;
  std::vector<std::string> names = AttachmentNames();
  // Six files of random bytes and qp.dat. The empty one counts too: an attachment without data
  // still gives a file. The number has to be right before the comparison, which would pass on an
  // empty list.
  ASSERT_EQ(names.size(), 7u);
  for (const std::string& name : names) EXPECT_EQ(Attachment(name), ReadFile(name + ".py")) << name;
  // The text part is stored decoded (base64 UTF-8 from Python).
  EXPECT_NE(s.text.find("Hello caf\xc3\xa9\n"), std::string::npos);
}

}  // namespace
