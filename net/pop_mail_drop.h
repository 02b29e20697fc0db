#pragma once
// Where the POP3 client puts what it fetches. The client speaks the protocol
// only; the mail drop stands for the In mailbox: the layout of its file
// (separator line, the ">" before separator-like lines, the warning after a
// message fetched in part, the split of a long one, the rollback of a message
// not kept), the header reader and body decoders, and the table of contents.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One message on its way into the mailbox. Destroyed before Keep succeeded,
// it leaves nothing of itself in the mailbox file.
class PopIncomingMessage {
 public:
  virtual ~PopIncomingMessage() = default;
  // A line as the server sent it, after dot-unstuffing; a long line comes in
  // pieces, only the last with the line end. 1 taken, 2 the line ended the
  // header, -1 failed (later lines are then ignored).
  virtual int FeedLine(const char* line, size_t length) = 0;
  // The response ended: 1 stored (see ConversionErrors), -1 failed.
  virtual int Finish() = 0;
  // Lays the stored text out in the mailbox: the warning after a message
  // fetched in part, the split of a long one. The number of messages it
  // became, or -1.
  virtual int Complete() = 0;
  // Before Complete: the TOP response held the whole message after all, so
  // no warning follows it.
  virtual void MarkWhole() = 0;
  // Adds the messages to the table of contents and writes their records at
  // once (subjects numbered "i/n" for the parts of a split message, the
  // attachment mark set when an attachment was saved). 1, or -1 when a
  // record could not be written (the text then stays, without a summary).
  virtual int Keep() = 0;

  virtual std::string From() const = 0;     // at most 31 characters
  virtual std::string Subject() const = 0;
  virtual std::string Status() const = 0;   // empty when the header had none
  // The From and Subject values uncut, as received (encoded words and all).
  virtual std::string WholeFrom() const { return From(); }
  virtual std::string WholeSubject() const { return Subject(); }
  // Non-zero: the text was stored with decoding errors and is not to be kept.
  virtual int32_t ConversionErrors() const = 0;
};

class PopMailDrop {
 public:
  virtual ~PopMailDrop() = default;
  // Finds the In mailbox and opens its file for writing. 1, or -1 (reported).
  virtual int Open() = 0;
  // Starts a message at the end of the mailbox (its separator line written).
  // `listedSize` is the LIST size, -1 for the TOP of a big message, which is
  // stored with a warning; `noDecode` stores the text as received. Null when
  // the mailbox could not be written.
  virtual std::unique_ptr<PopIncomingMessage> BeginMessage(int32_t listedSize, bool noDecode) = 0;
  // Forces the mailbox file and its table of contents to the disk.
  // 1, or -1 (reported).
  virtual int Sync() = 0;
  // The size of the mailbox file with everything written so far, or -1
  // (reported).
  virtual int64_t Size() = 0;
  // Takes off the mailbox everything at and past `size` bytes (the messages
  // of a check cut short before their ids were recorded), with their
  // summaries. 1, or -1 (reported).
  virtual int CutBackTo(int64_t size) = 0;
  // Closes the mailbox file and saves the table of contents if it changed.
  // After a failure that was told (`afterToldFailure`) nothing more is told:
  // the table of contents then stays as it is, to be saved with the mailbox
  // later, rather than failing a second time on the same full disk.
  virtual void Close(bool afterToldFailure) = 0;
  // Hands the In mailbox to the new-mail display (opening its window and
  // selecting the first new message).
  virtual void ShowNewMail() = 0;
};

// Subject of part `i` of `n`: " i/n" appended, i with as many digits as n
// (leading zeros); within `field` - 1 characters, the suffix overwriting
// the end of a long subject.
std::string NumberedSubject(const std::string& subject, int i, int n, int field);
