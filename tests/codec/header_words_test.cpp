// Encoded words (RFC 2047) and extended parameters (RFC 2231) checked
// against Python's email package: what it writes we read as it was meant,
// and what we write it reads back as it was written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/rfc2231.h"
#include "mailtext/encoded_words.h"
#include "tests/codec/codec_test_support.h"

namespace {

// Carries text to and from Python as plain ASCII, free of the tabs, blanks and line ends that
// separate fields and records. The loop variable must be unsigned: 0xc3 as a negative char would
// index before the digits.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses Hex two digits at a time. An odd last digit is ignored, and std::stoi throws where a
// pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Splits at tabs. An empty last field is not returned, so a missing value at the end of a line
// shows in the count of fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// Texts and a charset each can be written in.
struct Sample {
  // The text is always UTF-8 here; the charset is the one Python is told to write it in.
  std::string charset, text;
};
// Some literals are broken after a hex escape, as in "\x9f" "e", because the escape would
// otherwise take the following "e" as another digit.
const Sample kSamples[] = {
    {"utf-8", "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln \xe2\x80\x94 \xe2\x82\xac 5, a subject long enough to need several words"},
    {"iso-8859-1", "Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e"},
    {"iso-8859-2", "\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84"},
    {"iso-8859-5", "\xd0\x9c\xd0\xb8\xd1\x80 \xd0\xb2\xd0\xbe \xd0\xb2\xd1\x81\xd1\x91\xd0\xbc \xd0\xbc\xd0\xb8\xd1\x80\xd0\xb5"},
    {"iso-8859-7", "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},
    {"iso-8859-15", "Prix: 5 \xe2\x82\xac"},
    {"windows-1250", "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88"},
    {"windows-1251", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80"},
    {"windows-1252", "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\x93 dash"},
    {"koi8-r", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},
    {"utf-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 \xf0\x9f\x98\x80"},
};

class HeaderWordsTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    // Skipping in SetUp keeps the test body from running, so a machine without Python does not
    // report failures.
    if (!ToolExists("python3")) GTEST_SKIP() << "python3 is not installed";
  }
  // Runs a Python script over input lines; its output lines.
  std::vector<std::string> Python(const std::string& script, const std::string& input) {
    // The script goes through a file, which spares its quotes and backslashes from the shell; the
    // samples arrive on its standard input.
    WriteFile("script.py", script);
    std::string out;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. A script that
    // stops early is caught again by the callers' check of the number of lines.
    EXPECT_EQ(RunTool("python3 " + PathOf("script.py"), input, &out), 0) << out;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(HeaderWordsTest, WhatPythonWritesReadsAsWritten) {
  // Per sample: the header Python encodes (its folds as "\r\n "), and the
  // parameter in RFC 2231 form, whole and split into pieces.
  const char script[] =
      "import sys, email.header, email.utils\n"
      "for line in sys.stdin:\n"
      "    charset, hex = line.split()\n"
      "    text = bytes.fromhex(hex).decode('utf-8')\n"
      "    header = email.header.Header(text, charset, maxlinelen=76, header_name='Subject').encode(linesep='\\r\\n')\n"
      "    whole = email.utils.encode_rfc2231(text, charset)\n"
      "    print('\\t'.join([hex, header.replace('\\r\\n', '\\\\n'), whole]))\n";
  std::string input;
  for (const Sample& s : kSamples) input += s.charset + " " + Hex(s.text) + "\n";
  std::vector<std::string> lines = Python(script, input);
  ASSERT_EQ(lines.size(), std::size(kSamples));
  for (const std::string& line : lines) {
    std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    std::string text = FromHex(f[0]);
    std::string header = f[1];
    // The script writes each fold as a backslash and an "n" to keep one record per line. Removing
    // those two characters leaves the blank that began the continuation line, as unfolding should.
    for (size_t at; (at = header.find("\\n")) != std::string::npos;) header.erase(at, 2);  // unfolded
    EXPECT_EQ(DecodeEncodedWords(header), text) << f[1];
    const std::string& whole = f[2];
    EXPECT_EQ(ParameterValue({{"filename*", whole}}, "filename"), text) << whole;
    // The same value cut into pieces of 20 characters, as long names are sent.
    MimeParameters pieces;
    std::string rest = whole;
    for (int k = 0; !rest.empty(); ++k) {
      // The first piece must hold the whole charset prefix. The longest here, "windows-1250''",
      // has 14 characters and fits in 20. With a "%" at index 18 the cut then moves from 20 back
      // to 18, before the escape.
      size_t cut = std::min<size_t>(20, rest.size());
      // A piece never ends inside a %-escape.
      while (cut < rest.size() && cut >= 1 && (rest[cut - 1] == '%' || (cut >= 2 && rest[cut - 2] == '%'))) --cut;
      // The number tells the order of the pieces, and the final "*" marks each as %-encoded.
      pieces.emplace_back("filename*" + std::to_string(k) + "*", rest.substr(0, cut));
      rest.erase(0, cut);
    }
    EXPECT_EQ(ParameterValue(pieces, "filename"), text) << whole;
  }
}

TEST_F(HeaderWordsTest, WhatWeWritePythonReadsAsWritten) {
  const char script[] =
      "import sys, email, email.header, email.policy\n"
      "for line in sys.stdin:\n"
      "    kind, wire = line.rstrip('\\n').split('\\t')\n"
      "    wire.encode('ascii')  # never raw 8-bit\n"
      "    if kind == 'To':\n"
      "        # RFC 2047 reading of the whole line: the address parser of the\n"
      "        # default policy puts a blank between adjacent encoded words of a name.\n"
      "        value = email.header.make_header(email.header.decode_header(wire.replace('\\\\n', '')))\n"
      "    else:\n"
      "        wire = wire.replace('\\\\n', '\\r\\n')\n"
      "        message = email.message_from_bytes(('%s: %s\\r\\n\\r\\n' % (kind, wire)).encode('ascii'), policy=email.policy.default)\n"
      "        value = message[kind]\n"
      "    print(str(value).encode('utf-8').hex())\n";
  std::string input;
  std::vector<std::string> expected;
  for (const Sample& s : kSamples) {
    // The prefixes start the encoded part at different columns: at once, after a short ASCII word,
    // and after 51 characters, where little room is left on the first line.
    for (const std::string& prefix : {std::string(), std::string("Re: "), std::string(50, 'x') + " "}) {
      // 9 is the length of "Subject: ", which stands before the value on its first line; the
      // address list below passes 4 for "To: ".
      std::string subject = EncodeHeaderText(prefix + s.text, 9);
      // A real line end would split the record that Python reads as one line.
      for (size_t at; (at = subject.find("\r\n")) != std::string::npos;) subject.replace(at, 2, "\\n");
      input += "Subject\t" + subject + "\n";
      expected.push_back(prefix + s.text);
    }
    // Unquoted, a name cannot hold the comma that separates addresses.
    std::string unquoted = s.text;
    std::erase(unquoted, ',');
    // The same name is given quoted, where a comma is allowed, and unquoted, so both ways of
    // reading a name are tested in one list.
    std::string to = EncodeAddressList("\"" + s.text + "\" <a@example.org>, " + unquoted + " <b@example.org>", 4);
    for (size_t at; (at = to.find("\r\n")) != std::string::npos;) to.replace(at, 2, "\\n");
    input += "To\t" + to + "\n";
    // The quotes are not expected back: they delimit the name and do not belong to it.
    expected.push_back(s.text + " <a@example.org>, " + unquoted + " <b@example.org>");
  }
  std::vector<std::string> lines = Python(script, input);
  ASSERT_EQ(lines.size(), expected.size());
  // Each sample gives three subjects and one address line, so i / 4 is the index of the sample and
  // a remainder of 3 means the address line.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(FromHex(lines[i]), expected[i]) << i;
}

}  // namespace
