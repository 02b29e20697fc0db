// MIME parameters in every form through the one reader: the RFC 2231 forms
// of boundary, charset and format govern a message as their plain forms
// do, and the file name a part is saved under is the one its
// Content-Disposition gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/descriptor.h"
#include "codec/rfc2231.h"
#include "tests/codec/codec_test_support.h"

namespace {

const char kHead[] = "From: Sender <s@example.com>\nSubject: Parameters\nMime-Version: 1.0\n";

TEST(ParameterValue, EveryParameterInEveryForm) {
  struct Case {
    MimeParameters parameters;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {{{"boundary", "b1"}}, "boundary", "b1"},
      {{{"BOUNDARY*", "us-ascii'en'%3D_Part_1"}}, "boundary", "=_Part_1"},
      {{{"boundary*", "''plain"}}, "boundary", "plain"},
      {{{"boundary*0", "----=_Part_"}, {"boundary*1", "12345"}}, "boundary", "----=_Part_12345"},
      {{{"boundary*1", "tail"}, {"boundary*0*", "''%3D%3Dhead"}}, "boundary", "==headtail"},
      {{{"charset*", "iso-8859-1''"}}, "charset", ""},
      {{{"charset*", "us-ascii'en'ISO-8859-15"}}, "charset", "ISO-8859-15"},
      {{{"charset*0*", "''UTF"}, {"charset*1*", "-8"}}, "charset", "UTF-8"},
      {{{"format*", "''flowed"}, {"delsp*0", "yes"}}, "format", "flowed"},
      {{{"format*", "''flowed"}, {"delsp*0", "yes"}}, "delsp", "yes"},
      // A plain value is the value as it came: only file names are read as
      // encoded words.
      {{{"boundary", "=?utf-8?q?abc?="}}, "boundary", "=?utf-8?q?abc?="},
      // Names that only begin alike are other parameters.
      {{{"boundaryx", "no"}, {"boundary*x", "no"}, {"boundary*0x", "no"}}, "boundary", std::nullopt},
      {{{"boundary*1000", "no"}, {"boundary*-1", "no"}}, "boundary", std::nullopt},
      {{{"charset", "us-ascii"}}, "boundary", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParameterValue(c.parameters, c.name), c.expected) << c.name << " " << c.parameters[0].first;
    MessageDescriptor d;
    for (const auto& [name, value] : c.parameters) AddParameter(d, name, value);
    EXPECT_EQ(FindParameter(c.name, d), c.expected) << c.name << " " << c.parameters[0].first;
  }
  // File names alone have their plain value's encoded words decoded.
  EXPECT_EQ(FileNameParameterValue({{"name", "=?utf-8?q?caf=C3=A9.txt?="}}, "name"), "caf\xc3\xa9.txt");
  EXPECT_EQ(FileNameParameterValue({{"name*", "utf-8''=?utf-8?q?x?="}}, "name"), "=?utf-8?q?x?=");
}

class MimeParametersTest : public DecoderTest {
 protected:
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
  // A multipart/mixed message whose Content-Type line ends in `parameters`
  // and whose parts are separated by "--<boundary>".
  std::string Mixed(const std::string& parameters, const std::string& boundary) {
    return std::string(kHead) + "Content-Type: multipart/mixed;\n " + parameters + "\n\n" + "preamble\n--" + boundary +
           "\nContent-Type: text/plain\n\nFirst part.\n--" + boundary +
           "\nContent-Type: application/octet-stream; name=\"data.bin\"\nContent-Transfer-Encoding: base64\n\nAAECAw==\n--" +
           boundary + "--\nepilogue\n";
  }
};

TEST_F(MimeParametersTest, BoundaryInItsExtendedFormsSplitsTheParts) {
  struct Case {
    std::string parameters, boundary;
  } cases[] = {
      {"boundary*=us-ascii'en'%3D_Part_1", "=_Part_1"},
      {"boundary*=''simple", "simple"},
      {"boundary*0=\"----=_NextPart_\";\n boundary*1=\"000_0001\"", "----=_NextPart_000_0001"},
      {"boundary*0*=''%3D%3D;\n boundary*1=\"head\"", "==head"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : AttachmentNames()) remove((attachDir_ + name).c_str());
    std::string message = Mixed(c.parameters, c.boundary);
    Stored s = Store(message);
    EXPECT_EQ(s.result, 1) << c.parameters;
    // Preamble, boundaries, part headers and epilogue never reach the text.
    EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed;\n " + c.parameters + "\n\nFirst part.\n") +
                          Converted("data.bin"))
        << c.parameters;
    EXPECT_EQ(Attachment("data.bin"), std::string("\0\1\2\3", 4)) << c.parameters;
  }
}

TEST_F(MimeParametersTest, FormatAndCharsetInTheirExtendedForms) {
  // format*= makes the stored text flowed as format= does.
  std::string flowed = std::string(kHead) + "Content-Type: multipart/mixed; boundary=m\n\n--m\n"
                       "Content-Type: text/plain; format*=''flowed; delsp*0=yes\n\nsoft \nline\n--m--\n";
  Stored s = Store(flowed);
  EXPECT_TRUE(s.flowed.flowed);
  EXPECT_TRUE(s.flowed.deleteSpace);
  // The charset HTML is read in, given as charset*0*= and charset*1=:
  // "Privet" in KOI8-R, not read as Windows-1252.
  std::string html = std::string(kHead) + "Content-Type: multipart/alternative; boundary=a\n\n--a\n"
                     "Content-Type: text/html; charset*0*=us-ascii''KOI8; charset*1=-R\n\n"
                     "<html><body><p>\xf0\xd2\xc9\xd7\xc5\xd4</p></body></html>\n--a--\n";
  s = Store(html);
  const std::string koi8 = "\xf0\xd2\xc9\xd7\xc5\xd4";
  const std::string utf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
  EXPECT_TRUE(s.text.find(koi8 + "\r\n") != std::string::npos || s.text.find(utf8 + "\r\n") != std::string::npos)
      << s.text;
}

TEST_F(MimeParametersTest, TheDispositionsFileNameComesFirst) {
  WriteFile("VANTOR.INI", "[Mappings]\r\nin=PDF,,,application,pdf\r\n");
  std::string message =
      std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n"
      "Content-Type: text/plain\n\nStatement and picture.\n--b\n"
      "Content-Type: application/octet-stream; name=\"scan0001.tmp\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"Kontoauszug.pdf\"\n\nAAEC\n--b\n"
      // Python's own test message msg_26 names its picture this way.
      "Content-Type: image/bmp; name=\"clock.bmp,69c\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"clock.bmp\"\n\nAAEC\n--b\n"
      // The mapped extension replaces that of the name the file is saved
      // under, not that of the other name.
      "Content-Type: application/pdf; name=\"invoice.tmp\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz\n\nAAEC\n--b--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  const std::string rechnung = "RechnungM\xc3\xa4rz.PDF";
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"Kontoauszug.pdf", rechnung, "clock.bmp"}));
  EXPECT_EQ(s.text, Crlf(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\nStatement and picture.\n") +
                        Converted("Kontoauszug.pdf") + Converted("clock.bmp") + Converted(rechnung));
}

TEST_F(MimeParametersTest, SavedUnderTheNamePythonGives) {
  if (!ToolExists("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string message =
      std::string(kHead) + "Content-Type: multipart/mixed;\n boundary*0=\"py\";\n boundary*1*=%3Dthon\n\n--py=thon\n"
      "Content-Type: image/bmp; name=\"clock.bmp,69c\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"clock.bmp\"\n\nAAEC\n--py=thon\n"
      "Content-Type: application/pdf; name=\"scan0001.tmp\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment;\n filename*0*=iso-8859-1''Kontoauszug%20;\n filename*1=\"M%E4rz.pdf\"\n\nAAEC\n"
      "--py=thon--\n";
  WriteFile("message.eml", Crlf(message));
  WriteFile("names.py",
            "import email, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "for part in m.walk():\n"
            "    if part.get_filename():\n"
            "        sys.stdout.buffer.write(part.get_filename().encode('utf-8') + b'\\n')\n");
  std::string out;
  ASSERT_EQ(RunTool("python3 " + PathOf("names.py") + " " + PathOf("message.eml"), "", &out), 0) << out;
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  // Python keeps the blank that saved names leave out, and a %-sign of a
  // piece that is not %-encoded.
  EXPECT_EQ(out, "clock.bmp\nKontoauszug M%E4rz.pdf\n");
  EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"KontoauszugM%E4rz.pdf", "clock.bmp"}));
}

}  // namespace
