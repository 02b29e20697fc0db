#pragma once
// Helpers of the codec tests: vector files, outside tools, and storing a
// message through the decoder into a fresh In mailbox.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/attachment_file.h"
#include "codec/descriptor.h"
#include "codec/output_sink.h"
#include "mailtext/flowed_form.h"
#include "tests/support/data_dir_fixture.h"

// C-like escapes of the vector files: \r \n \t \\ \xNN.
std::string Unescape(const std::string& text);
// The cases of tests/codec/vectors/<name>: one per line, fields separated by
// tabs and unescaped; empty lines and lines starting with "#" are skipped.
std::vector<std::vector<std::string>> ReadVectors(const std::string& name);
std::string VectorPath(const std::string& name);

// Runs a shell command with `input` on its standard input (when not empty)
// and returns its exit status; its standard output goes to `output`.
int RunTool(const std::string& command, const std::string& input, std::string* output);
bool ToolExists(const std::string& name);

// Text with LF line ends given CR LF ones.
std::string Crlf(const std::string& text);
// `data` in base64 lines, as a part's body, ending in CR LF.
std::string Base64Lines(const std::string& data);

// Collects what the outgoing writer sends, checking that every call begins
// at a line start unless the previous one ended without a line feed.
class StringSink : public OutputSink {
 public:
  int Write(const char* data, size_t n) override;
  std::string text;
  std::vector<std::string> calls;
  int failAfter = -1;  // calls allowed before writes fail; -1 never
};

struct Stored {
  int result = 0;
  std::string text;  // the mailbox after the separator line
  int32_t errors = 0;
  int32_t attachmentSaved = 0;
  bool headerEnded = false;
  MessageDescriptor descriptor;
  FlowedForm flowed;  // of the stored body as a whole
};

// How the fetch of a message stored by DecoderTest::Store ends.
enum class StoreEnd {
  kFinish,   // the response ended: Finish, and the caller keeps the message
  kDrop,     // the connection dropped: the decoder goes without Finish
  kDiscard,  // Finish, then the caller does not keep the message: Discard
  kKill,     // the process ends at once, as if killed (only in a forked child)
  kKillBeforeKept,  // Finish, then killed before the caller kept the message (forked child)
};

class DecoderTest : public DataDirTest {
 protected:
  void SetUp() override;
  // Stores `message` (LF or CR LF line ends; fed as CR LF lines, long lines
  // in pieces of at most `piece` bytes as the POP client reads them) in IN.MBX.
  Stored Store(const std::string& message, bool noDecode = false, int32_t size = 100000, size_t piece = 2047,
               StoreEnd end = StoreEnd::kFinish);
  // The files in the attachment directory, by name.
  std::vector<std::string> AttachmentNames() const;
  std::string Attachment(const std::string& name) const { return ReadWholeFile(attachDir_ + name); }
  std::string attachDir_;  // ends in "/"
  // When set, the messages stored share it, as the messages of one check do.
  AttachmentPlace* checkPlace_ = nullptr;
  std::string separator_ = "From ???@??? Mon Jan 01 00:00:00 2024\r\n";
  // The write buffer of the mailbox file Store writes through.
  int mailboxBuffer_ = 4096;
};
