#pragma once
// Where the POP3 client puts what it fetches. The client owns the protocol
// and the layout of the In mailbox file (separator line, warning text,
// splitting); the mail drop stands for the mailbox store and the decoders:
// it writes one message's lines through the header reader and the body
// decoders, and turns stored messages into table-of-contents records.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

struct File;

// Stores one message's lines in the mailbox file.
class PopMessageWriter {
 public:
  virtual ~PopMessageWriter() = default;
  // A line as the server sent it (after dot-unstuffing and the ">" before a
  // separator-like line). 1 taken, 2 the line ended the header, -1 failed.
  virtual int FeedLine(const char* line, size_t length) = 0;
  // The response ended: 1 stored, -1 failed. Cuts the file at its position.
  virtual int Finish() = 0;
  virtual bool HeaderEnded() const = 0;
  virtual std::string From() const = 0;     // at most 31 characters
  virtual std::string Subject() const = 0;
  virtual std::string Status() const = 0;   // empty when the header had none
  virtual int32_t BodyOffset() const = 0;
  virtual int32_t ConversionErrors() const = 0;
  virtual bool AttachmentSaved() const = 0;
};

class PopMailDrop {
 public:
  virtual ~PopMailDrop() = default;
  // Finds the In mailbox and opens its file for writing. 1, or -1 (reported).
  virtual int Open() = 0;
  // The open mailbox file.
  virtual File* Mailbox() = 0;
  // A writer for the message whose separator line begins at `start`;
  // `size` is the LIST size (-1 for a TOP of a big message).
  virtual std::unique_ptr<PopMessageWriter> NewWriter(int32_t start, int32_t size, bool noDecode) = 0;
  // The separator line for a message stored now (without CR LF).
  virtual std::string SeparatorLine(time_t when) = 0;
  // True when a line (without its line end) would pass as a separator.
  virtual bool IsSeparatorLine(const char* line, int length) = 0;
  // Adds the `parts` messages stored from `start` on to the table of
  // contents (subjects numbered "i/n" when parts > 1, the attachment mark set
  // when `attachment`) and writes their records at once. Returns the number
  // of messages found, or -1 when a record could not be written.
  virtual int AddSummaries(int32_t start, int parts, bool attachment) = 0;
  // Forces the mailbox file and its table of contents to the disk.
  // 1, or -1 (reported).
  virtual int Sync() = 0;
  // Closes the mailbox file and saves the table of contents if it changed.
  virtual void Close() = 0;
  // Hands the In mailbox to the new-mail display (opening its window and
  // selecting the first new message).
  virtual void ShowNewMail() = 0;
};

// Subject of part `i` of `n`: " i/n" appended, i with as many digits as n
// (leading zeros); within `field` - 1 characters, the suffix overwriting
// the end of a long subject.
std::string NumberedSubject(const std::string& subject, int i, int n, int field);
