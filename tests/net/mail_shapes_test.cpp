// Message shapes of tests/net/mail_shapes/ fetched from a real Dovecot into
// a real In mailbox, and what the stored text and the saved files hold
// compared with what Python's email package reads of the same messages
// (tests/net/mail_shapes.py).
#include <strings.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>

#include "codec/attachment_file.h"
#include "store/toc.h"
#include "tests/net/dovecot_fixture.h"
#include "tests/net/real_servers.h"

namespace {

// One thing the stored body must hold: a line of text, or the line naming a
// saved file together with the file's bytes.
struct ShapeItem {
  std::string text;
  bool loose = false;  // read out of HTML: blanks are the converter's to lay out
  bool isFile = false;
  std::string fileName;
  std::string sha256;
  qint64 size = 0;
  bool anyLineEnds = false;  // an HTML original: line ends compared made alike
};

struct Shape {
  std::string name;
  std::string subject;
  std::vector<ShapeItem> items;
  std::vector<std::string> absent;
};

std::vector<Shape> ReadShapes(const std::string& json) {
  std::vector<Shape> shapes;
  for (const QJsonValue& value : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array()) {
    QJsonObject object = value.toObject();
    Shape shape;
    shape.name = object["name"].toString().toStdString();
    shape.subject = object["subject"].toString().toStdString();
    for (const QJsonValue& entry : object["items"].toArray()) {
      QJsonObject o = entry.toObject();
      ShapeItem item;
      item.isFile = o.contains("file");
      item.text = o["text"].toString().toStdString();
      item.loose = o["loose"].toBool();
      item.fileName = o["file"].toString().toStdString();
      item.sha256 = o["sha256"].toString().toStdString();
      item.size = o["size"].toInteger();
      item.anyLineEnds = o["anyLineEnds"].toBool();
      shape.items.push_back(item);
    }
    for (const QJsonValue& entry : object["absent"].toArray()) shape.absent.push_back(entry.toString().toStdString());
    shapes.push_back(shape);
  }
  return shapes;
}

// The fixtures are kept with LF line ends; mail reaches a server with CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string WithoutCr(const std::string& bytes) {
  std::string out;
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  return out;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// Blanks at the end of a line are never seen; in text read out of HTML
// neither are the runs of blanks inside it.
std::string Comparable(const std::string& line, bool loose) {
  std::string out;
  for (char c : line) {
    bool blank = c == ' ' || c == '\t';
    if (loose && blank && (out.empty() || out.back() == ' ')) continue;
    out += loose && blank ? ' ' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// A stored line shows `expected`: the same, or with the ">" that keeps a
// line beginning "From " from passing as a separator.
bool Shows(const std::string& stored, const ShapeItem& expected) {
  std::string line = Comparable(stored, expected.loose);
  return line == expected.text || (expected.text.rfind("From ", 0) == 0 && line == ">" + expected.text);
}

std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

bool StartsWithNoCase(const std::string& line, const std::string& prefix) {
  return line.size() >= prefix.size() && strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0;
}

class MailShapesTest : public DovecotFetchTest {
 protected:
  void SetUp() override {
    DovecotFetchTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (RunProgram({"python3", "-c", "import email.policy"}) != 0) GTEST_SKIP() << "python3 is not installed";
  }

  // Checks one stored message body against what Python read of its shape.
  void CompareBody(const Shape& shape, const std::string& body) {
    for (size_t at = 0; (at = body.find_first_of("\r\n", at)) != std::string::npos; at += 2) {
      if (body.compare(at, 2, "\r\n") != 0) {
        ADD_FAILURE() << "a line end that is not CR LF at offset " << at;
        break;
      }
    }
    EXPECT_EQ(body.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character was stored";
    std::vector<std::string> lines = SplitCrLf(body);
    for (const std::string& line : lines) {
      EXPECT_FALSE(IsSeparatorLine(line.c_str(), static_cast<int>(line.size()))) << "unescaped: " << line;
      // The parts' headers (all of them MIME lines alone) are not stored.
      EXPECT_FALSE(StartsWithNoCase(line, "Content-Type:") || StartsWithNoCase(line, "Content-Transfer-Encoding:"))
          << "a part header stored: " << line;
    }
    for (const std::string& raw : shape.absent) EXPECT_EQ(body.find(raw), std::string::npos) << "still there: " << raw;

    const std::string label = Text(kTextAttachmentConverted);
    size_t next = 0;  // the first stored line not yet matched
    size_t files = 0;
    for (const ShapeItem& item : shape.items) {
      if (!item.isFile) {
        auto found = std::find_if(lines.begin() + next, lines.end(), [&](const auto& l) { return Shows(l, item); });
        if (found == lines.end()) {
          ADD_FAILURE() << "no line \"" << item.text << "\" after stored line " << next;
          continue;
        }
        next = found - lines.begin() + 1;
        continue;
      }
      ++files;
      auto found = std::find_if(lines.begin() + next, lines.end(), [&](const auto& l) { return l.rfind(label, 0) == 0; });
      if (found == lines.end()) {
        ADD_FAILURE() << "no \"" << label << "\" line for " << item.fileName << " after stored line " << next;
        continue;
      }
      next = found - lines.begin() + 1;
      std::string path = found->substr(label.size());
      EXPECT_EQ(path, attachments_ + NeutralFileName(MakeDosFileName(item.fileName))) << "the file " << item.fileName;
      std::string bytes = ReadWholeFile(path);
      if (item.anyLineEnds) bytes = WithoutCr(bytes);
      EXPECT_EQ(static_cast<qint64>(bytes.size()), item.size) << path;
      EXPECT_EQ(Sha256(bytes), item.sha256) << path;
    }
    size_t named = std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(label, 0) == 0; });
    EXPECT_EQ(named, files) << "files named in the stored text";
  }
};

TEST_F(MailShapesTest, EachShapeIsStoredAsPythonReadsIt) {
  std::vector<std::filesystem::path> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VANTOR_TEST_DIR) + "/mail_shapes"))
    if (entry.path().extension() == ".eml") fixtures.push_back(entry.path());
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_FALSE(fixtures.empty());
  std::string corpus = dir_ + "shapes/";
  mkdir(corpus.c_str(), 0755);
  std::vector<std::string> messages;
  for (const auto& fixture : fixtures) {
    messages.push_back(WithCrLf(ReadWholeFile(fixture.string())));
    WriteWholeFile(corpus + fixture.filename().string(), messages.back());
  }
  std::string report;
  ASSERT_EQ(RunProgram({"python3", std::string(VANTOR_TEST_DIR) + "/mail_shapes.py", corpus, dir_ + "shapes.json"},
                       &report),
            0)
      << report;
  std::vector<Shape> shapes = ReadShapes(ReadWholeFile(dir_ + "shapes.json"));
  ASSERT_EQ(shapes.size(), messages.size());

  DovecotServer server;
  Toc* in = FetchAll(server, messages);
  ASSERT_TRUE(in);
  // In holds the messages the server had, no more: no decoded line split one.
  EXPECT_EQ(in->summaries.size(), messages.size()) << "messages in In";
  std::string mailbox = ReadFile("IN.MBX");
  std::vector<std::string> mailboxLines = SplitCrLf(mailbox);
  EXPECT_EQ(std::count_if(mailboxLines.begin(), mailboxLines.end(),
                          [](const std::string& l) { return IsSeparatorLine(l.c_str(), static_cast<int>(l.size())); }),
            static_cast<long>(messages.size()))
      << "separator lines in IN.MBX";

  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Summary*> matching;
    std::copy_if(in->summaries.begin(), in->summaries.end(), std::back_inserter(matching),
                 [&](Summary* s) { return s->Subject() == shape.subject; });
    EXPECT_EQ(matching.size(), 1u) << "messages with the subject " << shape.subject;
    if (matching.empty()) continue;
    std::string stored = mailbox.substr(matching[0]->offset, matching[0]->length);
    size_t headerEnd = stored.find("\r\n\r\n");
    EXPECT_NE(headerEnd, std::string::npos);
    if (headerEnd == std::string::npos) continue;
    std::string body = stored.substr(headerEnd + 4);
    SCOPED_TRACE("stored body:\n" + body);
    CompareBody(shape, body);
  }
}

}  // namespace
