#pragma once
// Storing one fetched message in the In mailbox: the header reader and the
// body decoders driven by the lines of a RETR or TOP response.
//
// The In mail drop uses it like this for each message:
//
//   long start = <end of IN.MBX>;                 // where the message begins
//   <write the separator line and CR LF at start>
//   MessageDecoder decoder(mailbox, start, messageSize, noDecode);
//   while ((n = <the next line of the response>) > 0) {
//     int r = decoder.FeedLine(line, n);
//     if (r == kFeedHeaderEnded) Progress(0, "<From>, <Subject>", -1);
//     if (r < 0) break;                          // keep reading to the end
//   }                                            // line, or give up: -1 below
//   int result = n < 0 ? -1 : decoder.Finish();  // n < 0: transport error
//   decoder.ConversionErrors() != 0  → cut the mailbox back to `start` and
//       fetch the message again with noDecode set;
//   decoder.AttachmentSaved() != 0   → mark the summary (options bit 0x8000);
//   decoder.StoredFlowedForm()        → record it in the summary;
//   decoder.CommitAttachments()       → once the message is on the disk.
//
// Lines are fed as the server sent them, after the response's dot-unstuffing
// and the ">" put before separator-like lines, each with its CR LF (a long
// line may come in pieces; only the last piece has the CR LF).
//
// What it writes: the header byte for byte as received (minus the
// Content-Transfer-Encoding line of a body it decodes), then the body:
// text as received or decoded, the parts of a multipart without preamble,
// boundaries and epilogue, and an "Attachment Converted: <path>" line for each
// attachment saved into the attachment directory (or where the user chose).
// An enclosed message (a message/rfc822 part) is stored as its header, as
// it is shown (encoded words decoded, in UTF-8 then, its MIME lines left
// out), and its body decoded by that header's own Content-Type; stored as
// received (noDecode), it keeps its header as it came.
// All writes go through the mailbox File at its current position; the
// decoder may drop text it wrote (a part header that only held MIME lines, a
// BinHex text it converted) by cutting the file back, so the file always ends
// where the stored text ends (a file opened for appending works too).
// Attachment files made for a message that failed or had conversion errors
// are deleted in Finish, those of a message abandoned before Finish when the
// decoder goes, and those of a message its caller does not keep in Discard:
// the stored text that named them goes away. An attachment is written under
// a temporary name; its name is settled (and written in its "Attachment
// Converted" line) once it is complete, and the file takes it only in
// CommitAttachments, when the caller has stored the message that names it.
//
// The user hears of failures here (an unwritable attachment directory, a
// BinHex CRC error) through AlertOK with a numbered text, as everywhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/attachment_file.h"
#include "codec/descriptor.h"
#include "mailtext/flowed_form.h"

struct File;

// FeedLine results.
constexpr int kFeedFailed = -1;      // the message failed (a write error); see Finish
constexpr int kFeedTaken = 1;        // the line was taken
constexpr int kFeedHeaderEnded = 2;  // the line ended the message's header

class MessageDecoder {
 public:
  // `mailbox`: the In mailbox file, open for writing, positioned at the end
  // where the header is to be written (just after the separator line).
  // `messageStart`: offset of the separator line; it becomes the descriptor's
  // start offset. `messageSize`: the LIST size, or -1 when only the header
  // and the first lines are fetched (TOP). `noDecode`: store the message as
  // received (a truncated message, or the second fetch after conversion
  // errors): no base64/QP/BinHex decoding and no attachment files.
  MessageDecoder(File* mailbox, int32_t messageStart, int32_t messageSize, bool noDecode);
  // Before Finish (the message abandoned): deletes every attachment file
  // made for the message, complete or not.
  ~MessageDecoder();
  MessageDecoder(const MessageDecoder&) = delete;
  MessageDecoder& operator=(const MessageDecoder&) = delete;

  // Takes the next line of the message. Returns kFeedTaken, kFeedHeaderEnded
  // for the line that ended the message's own header, or kFeedFailed once the
  // message has failed (further lines are then ignored).
  int FeedLine(const char* line, size_t length);

  // The response has ended. Finishes every open part and closes attachment
  // files. Returns 1 when the message was stored (check ConversionErrors),
  // -1 when it failed: a write to the mailbox or an attachment failed.
  int Finish();
  // The message is not kept after all (its text is cut from the mailbox):
  // deletes the attachment files made for it.
  void Discard();
  // After Finish, once the message is stored (on the disk): gives the
  // attachment files their settled names. Files never committed are removed
  // with the decoder. 1, or -1 when a file could not be named (it is then
  // removed).
  int CommitAttachments();
  // After Finish, once the message is kept: hands over the attachment files
  // (settled names, not yet taken) to a caller that commits them later,
  // together with those of other messages.
  std::vector<std::unique_ptr<AttachmentFile>> TakeAttachments();
  // Names the caller holds for files of earlier messages, not yet taken:
  // no attachment of this message settles on them.
  void SetReservedNames(std::function<bool(const std::string& path)> reserved);

  // The message's descriptor: From, Subject and Status values (31 characters
  // at most), start and body offsets. Valid from kFeedHeaderEnded on.
  const MessageDescriptor& Descriptor() const;
  bool HeaderEnded() const;
  // Transfer-encoding and BinHex CRC errors counted while this message was
  // stored. Non-zero: the stored text is not to be kept (see above).
  int32_t ConversionErrors() const;
  // Offset of the last "Attachment Converted: " line written, 0 when no
  // attachment was saved.
  int32_t AttachmentSaved() const;
  // True when text decoded from base64 or quoted-printable went into the
  // mailbox: only then can the stored body hold lines the server never sent
  // (a line that passes as a separator among them).
  bool StoredDecodedText() const;
  // After Finish: flowed when all the text stored for the body came from
  // text/plain parts with format=flowed, all with the same delsp, apart
  // from the lines naming attachment files. A single part or many, so
  // that a reader can join the text for display although the part headers
  // that declared it are gone. Not flowed when any other text was stored
  // (a fixed part, HTML read as text, a part header kept), or when the text
  // was stored as received.
  FlowedForm StoredFlowedForm() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
