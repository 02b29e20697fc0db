// The corpus of nasty messages (also the fuzzers' seeds): every one is
// stored, nothing is written outside the attachment directory, nothing
// there is overwritten, and the specific outcomes below hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/codec/codec_test_support.h"

namespace {

class CorpusTest : public DecoderTest {
 protected:
  std::string Converted(const std::string& name) { return "Attachment Converted: " + attachDir_ + name + "\r\n"; }
  void CheckDirectories() {
    for (const auto& entry : std::filesystem::directory_iterator(attachDir_))
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::string name = entry.path().filename();
      EXPECT_TRUE(name == "attach" || name == "IN.MBX" || name == "VANTOR.INI") << name;
    }
  }
};

std::map<std::string, std::string> Corpus() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CODEC_TEST_DIR) + "/corpus"))
    files[entry.path().filename()] = ReadWholeFile(entry.path());
  return files;
}

TEST_F(CorpusTest, EveryMessageIsStoredSafely) {
  auto corpus = Corpus();
  // Without this floor an empty corpus directory would let the loop below pass with nothing
  // checked.
  ASSERT_GE(corpus.size(), 10u);
  // Planted before any message is stored, so an attachment that ends up with this name must get
  // another one instead of replacing the contents.
  WriteWholeFile(attachDir_ + "passwd", "existing");
  for (const auto& [name, message] : corpus) {
    for (bool noDecode : {false, true}) {
      // Pieces of 7 bytes cut through header names, boundaries and encoded groups; "Content-Type"
      // alone has 12 characters. The result must not depend on where the input is cut.
      for (size_t piece : {size_t{2047}, size_t{7}}) {
        // Taken anew for every run, because attachments of earlier runs stay in the directory.
        std::vector<std::string> before = AttachmentNames();
        Stored s = Store(message, noDecode, static_cast<int32_t>(message.size()), piece);
        EXPECT_EQ(s.result, 1) << name;
        EXPECT_TRUE(s.headerEnded) << name;
        CheckDirectories();
        EXPECT_EQ(Attachment("passwd"), "existing") << name;
        if (noDecode) {
          // The second fetch saves nothing and finds no errors.
          EXPECT_EQ(s.errors, 0) << name;
          EXPECT_EQ(AttachmentNames(), before) << name;
        }
      }
    }
  }
}

// The decoder cuts back what it wrote (a transfer encoding's header line, a
// part's header, a part replaced by its file): while those bytes are still
// in the write buffer they are dropped there, otherwise the file is cut.
// A one-byte buffer takes the second way every time, a large one the first
// way mostly; the stored text and files must not tell them apart.
TEST_F(CorpusTest, CuttingBackInTheBufferStoresWhatCuttingTheFileStores) {
  auto corpus = Corpus();
  std::string longText;
  while (longText.size() < 80000) longText += "A line of a long text part, longer than the write buffer.\n";
  corpus["long_text_then_attachment"] =
      "From: a@b\nSubject: long\nMime-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"q\"\n\n--q\n"
      "Content-Type: text/plain\n\n" + longText + "--q\nContent-Type: application/octet-stream; name=\"x.bin\"\n"
      "Content-Transfer-Encoding: base64\n\n" + Base64Lines(std::string(3000, '\x7f')) + "--q--\n";
  corpus["encoded_text"] =
      "From: a@b\nSubject: qp\nMime-Version: 1.0\nContent-Transfer-Encoding: quoted-printable\n"
      "Content-Type: text/plain; charset=iso-8859-1\n\nCaf=E9 =\nsoft break\nFrom the start\n";
  struct Outcome {
    Stored stored;
    std::map<std::string, std::string> files;
  };
  auto storeWith = [&](int buffer, const std::string& message, bool noDecode, size_t piece) {
    std::filesystem::remove_all(attachDir_);
    std::filesystem::create_directory(attachDir_);
    std::filesystem::remove(PathOf("IN.MBX"));
    mailboxBuffer_ = buffer;
    Outcome outcome{Store(message, noDecode, static_cast<int32_t>(message.size()), piece), {}};
    for (const std::string& name : AttachmentNames()) outcome.files[name] = Attachment(name);
    return outcome;
  };
  for (const auto& [name, message] : corpus) {
    for (bool noDecode : {false, true}) {
      for (size_t piece : {size_t{2047}, size_t{7}}) {
        Outcome cut = storeWith(1, message, noDecode, piece);
        Outcome dropped = storeWith(64 * 1024, message, noDecode, piece);
        EXPECT_EQ(dropped.stored.text, cut.stored.text) << name << " " << noDecode << " " << piece;
        EXPECT_EQ(dropped.stored.result, cut.stored.result) << name;
        EXPECT_EQ(dropped.stored.errors, cut.stored.errors) << name;
        EXPECT_EQ(dropped.stored.descriptor.bodyOffset, cut.stored.descriptor.bodyOffset) << name;
        EXPECT_EQ(dropped.files, cut.files) << name << " " << noDecode << " " << piece;
      }
    }
  }
}

TEST_F(CorpusTest, SpecificOutcomes) {
  auto corpus = Corpus();
  Stored s = Store(corpus["hostile_names.eml"]);
  EXPECT_EQ(AttachmentNames().size(), 20u);
  EXPECT_EQ(s.errors, 0);

  for (const char* name : {"base64_garbage.eml", "qp_garbage.eml"}) {
    std::filesystem::remove_all(attachDir_);
    // Made again at once, since the next message needs the directory, and starts empty so that the
    // check below concerns this message alone.
    std::filesystem::create_directory(attachDir_);
    s = Store(corpus[name]);
    EXPECT_GT(s.errors, 0) << name;
    EXPECT_TRUE(AttachmentNames().empty()) << name;
  }

  s = Store(corpus["header_only.eml"]);
  EXPECT_EQ(s.text, "From: a@b\r\nSubject: no body and no blank line\r\n\r\n");
  s = Store(corpus["empty.eml"]);
  EXPECT_EQ(s.text, "\r\n");
  s = Store(corpus["deep_nesting.eml"]);
  EXPECT_NE(s.text.find("innermost\r\n"), std::string::npos);
  // Beyond 64 levels the rest is kept as text.
  EXPECT_NE(s.text.find("boundary=\"n70\""), std::string::npos);
  // Level 10 was parsed as a multipart, so its Content-Type line is not part of the text.
  EXPECT_EQ(s.text.find("boundary=\"n10\""), std::string::npos);
  s = Store(corpus["rfc822_loop.eml"]);
  EXPECT_NE(s.text.find("Subject: inner\r\n\r\nbody\r\n"), std::string::npos);
  s = Store(corpus["long_line.eml"]);
  EXPECT_NE(s.text.find(std::string(30000, 'L') + "\r\nend\r\n"), std::string::npos);
}

TEST_F(CorpusTest, ForwardWithEncodedHeadersAndParametersInEveryForm) {
  auto corpus = Corpus();
  Stored s = Store(corpus["enclosed_encoded_header.eml"]);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.errors, 0);
  // Each enclosed header decoded (a raw byte beside decoded words read as
  // Windows-1252), without its MIME lines; the boundaries in their extended
  // forms split the parts; the file takes its disposition's name.
  const std::string expected =
      "From: Sender <s@example.com>\r\nSubject: Fwd\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary*0=\"out\"; boundary*1*=%3Der\r\n\r\nSee below.\r\n"
      "From: Ren\xc3\xa9 <r@example.fr>\r\nSubject: R\xc3\xa9union d\xc3\xa9" "but\r\nX-Raw: caf\xc3\xa9\r\n\r\n"
      "\xc3\x80 demain, soft break.\r\n" +  // its ISO-8859-1 text in UTF-8
      Converted("Kontoauszug.pdf") + "Subject: nested\r\n\r\nInner";
  EXPECT_EQ(s.text.substr(0, expected.size()), expected);
  EXPECT_EQ(AttachmentNames(), std::vector<std::string>{"Kontoauszug.pdf"});
  s = Store(corpus["name_filename_conflict.eml"]);
  EXPECT_NE(s.text.find(Converted("clock.bmp")), std::string::npos) << s.text;
  EXPECT_NE(s.text.find(Converted("Rechnung M\xc3\xa4rz.pdf")), std::string::npos) << s.text;
}

TEST_F(CorpusTest, HugeHeaderAndManyParts) {
  // The 30000 lines come to about 919 KB of header before the Subject's message has any body.
  std::string message = "Subject: big\n";
  for (int i = 0; i < 30000; ++i) message += "X-H" + std::to_string(i) + ": " + std::string(20, 'v') + "\n";
  message += "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=p\n\n";
  for (int i = 0; i < 2000; ++i) message += "--p\nContent-Type: text/plain\n\npart " + std::to_string(i) + "\n";
  message += "--p--\n";
  Stored s = Store(message);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.descriptor.subject, "big");
  // Part 1999 is the last of the 2000, so finding it shows that reading went on to the end.
  EXPECT_NE(s.text.find("part 1999\r\n"), std::string::npos);
}

}  // namespace
