#pragma once
// Plain text sent in the flowed form (RFC 3676: "Content-Type: text/plain;
// format=flowed"): the sender's lines end in a space where a paragraph goes
// on, so a reader may join them and let the window wrap them. Only the text
// shown is joined; the stored message keeps its lines as received.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mailtext/flowed_form.h"

// What a message's own header declares: flowed only when its Content-Type
// line says text/plain with format=flowed (without letter case, quoted or
// not). A header without a Content-Type line, another type or another
// format is not flowed. `header` may run on into the body.
FlowedForm FlowedFormOfHeader(std::string_view header);

// A text joined for reading, with where each input line went, so that a
// place in the stored text (a search hit) can be found in the joined one.
struct JoinedText {
  struct Line {
    size_t start = 0;   // where the line starts in the input
    size_t from = 0;    // where its text (after marks and stuffing) starts in the input
    size_t to = 0;      // and in `text`
    size_t length = 0;  // bytes of it kept
  };
  std::string text;
  std::vector<Line> lines;  // in input order
  // The place in `text` of input offset `offset`: unchanged before the
  // first line joined (a header), within a line moved with it (quote marks
  // and stuffing count as the line's start, a dropped space as its end).
  size_t JoinedOffset(size_t offset) const;
};

// The lines of a flowed body joined into paragraphs: a line ending in a
// space goes on in the next line of the same quote depth (with delsp the
// space goes). Quoted paragraphs begin with their ">" marks and one space;
// the space a sender put in front of an unquoted line (space-stuffing) goes.
// The signature separator "-- " and a line whose next one has another
// depth end their paragraph. Lines end in CR LF (LF and CR LF are read);
// text after the last line end stays a line of its own.
JoinedText JoinFlowedLines(std::string_view body, bool deleteSpace);

// A stored message (header and body) as a reader who joins flowed text sees
// it: the body joined when the header of `form` declared it flowed, the
// text unchanged otherwise (with no lines: every offset stays).
JoinedText JoinedFlowedMessage(std::string_view text, FlowedForm form);
