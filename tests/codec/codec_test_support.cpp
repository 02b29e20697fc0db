/*
 * Supports the codec tests by turning escaped vector files into byte strings, running shell tools
 * as independent checks, and feeding messages through MessageDecoder into a mailbox file.
 * DecoderTest::SetUp points attachment saving at a directory inside the test's data directory,
 * which AttachmentNames later lists. Store then appends a separator, feeds the message line by
 * line, ends it as its StoreEnd asks, and reads back from disk what was left.
 */
#include "tests/codec/codec_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/files.h"
#include "app/settings.h"
#include "codec/base64.h"
#include "codec/message_decoder.h"
#include "resources/string_ids.h"

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x':
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      default: out += c; break;
    }
  }
  return out;
}

std::string VectorPath(const std::string& name) { return std::string(CODEC_TEST_DIR) + "/vectors/" + name; }

std::vector<std::vector<std::string>> ReadVectors(const std::string& name) {
  std::ifstream in(VectorPath(name));
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      // Splitting comes before unescaping, so a field can hold a tab written as \t without being
      // cut in two.
      fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    cases.push_back(fields);
  }
  return cases;
}

int RunTool(const std::string& command, const std::string& input, std::string* output) {
  // The parentheses make the input redirection reach the first command of a pipeline; without them
  // "tr ... | base64 -d" would give the file to base64.
  std::string full = "(" + command + ")";
  std::string inputPath;
  if (!input.empty()) {
    char pattern[] = "/tmp/vantor-tool-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return -1;
    close(fd);
    inputPath = pattern;
    WriteWholeFile(inputPath, input);
    full += " < " + inputPath;
  }
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
  int status = pclose(pipe);
  if (!inputPath.empty()) unlink(inputPath.c_str());
  if (output) *output = out;
  // A tool ended by a signal has no exit status and gives -1, as a failed start does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ToolExists(const std::string& name) { return RunTool("command -v " + name + " >/dev/null 2>&1", "", nullptr) == 0; }

std::string Crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a bare LF gains a CR, so text that already has CR LF ends passes through unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

int StringSink::Write(const char* data, size_t n) {
  // With failAfter at 2, two calls are recorded and the third returns -1, leaving text and calls
  // untouched.
  if (failAfter >= 0 && static_cast<int>(calls.size()) >= failAfter) return -1;
  calls.emplace_back(data, n);
  text.append(data, n);
  return 1;
}

std::string Base64Lines(const std::string& data) {
  Base64Encoder encoder;
  std::string out;
  encoder.Encode(data.data(), data.size(), out);
  encoder.Finish(out);
  // The encoder puts CR LF between lines but not after the last, so it is added here.
  return out + "\r\n";
}

void DecoderTest::SetUp() {
  DataDirTest::SetUp();
  attachDir_ = dir_ + "attach/";
  mkdir(attachDir_.c_str(), 0700);
  SetSettingNumber(kSettingAutoReceive, 1);
  SetSettingText(kSettingAutoReceiveDirectory, attachDir_.c_str());
}

Stored DecoderTest::Store(const std::string& message, bool noDecode, int32_t size, size_t piece, StoreEnd end) {
  Stored stored;
  std::string path = PathOf("IN.MBX");
  File* file = FileCreate(mailboxBuffer_, true);
  FileOpen(file, kWriteAppendCreate, path);
  long start = FileSeek(file, 0, SEEK_END);
  FileWrite(file, separator_.data(), static_cast<long>(separator_.size()));
  {
    MessageDecoder decoder(file, static_cast<int32_t>(start), size, noDecode);
    decoder.SetAttachmentPlace(checkPlace_);
    std::string text = Crlf(message);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t lf = text.find('\n', pos);
      size_t end = lf == std::string::npos ? text.size() : lf + 1;
      // A line longer than piece goes in several calls: 5000 bytes at 2047 are fed as 2047, 2047
      // and 906.
      end = std::min(end, pos + piece);
      decoder.FeedLine(text.data() + pos, end - pos);
      pos = end;
    }
    if (end == StoreEnd::kKill) {
      // _exit runs no destructors, so bytes still in the mailbox buffer would be lost without this
      // flush.
      FileFlush(file);
      _exit(0);
    }
    if (end != StoreEnd::kDrop) stored.result = decoder.Finish();
    if (end == StoreEnd::kKillBeforeKept) {
      FileFlush(file);
      _exit(0);
    }
    if (end == StoreEnd::kDiscard) decoder.Discard();
    // The caller keeps a message stored whole.
    if (end == StoreEnd::kFinish && stored.result == 1 && decoder.ConversionErrors() == 0)
      decoder.CommitAttachments();
    stored.errors = decoder.ConversionErrors();
    stored.attachmentSaved = decoder.AttachmentSaved();
    stored.headerEnded = decoder.HeaderEnded();
    if (end == StoreEnd::kFinish) stored.flowed = decoder.StoredFlowedForm();
    stored.descriptor = decoder.Descriptor();
  }
  // The decoder's scope has closed by now, so its destructor ran while the file was still open;
  // kDrop depends on that.
  FileClose(file);
  FileDestroy(file);
  std::string all = ReadWholeFile(path);
  // Earlier messages and the separator are skipped; the clamp gives empty text, where substr would
  // throw, if the file ends before that point.
  stored.text = all.substr(std::min(all.size(), static_cast<size_t>(start) + separator_.size()));
  return stored;
}

std::vector<std::string> DecoderTest::AttachmentNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(attachDir_)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}
