#pragma once
// What a body part is for, as today's mail uses it: shown as the letter's
// text, read through its HTML, chosen among alternatives, or saved as a file
// even though it is text.
#include <string>

#include "codec/descriptor.h"
#include "mailtext/flowed_form.h"

// The disposition type ("inline", "attachment", ...) of the part's
// Content-Disposition line, lower-cased; "" when it has none.
std::string DispositionType(const MessageDescriptor& descriptor);
// True when the Content-Disposition line carries a filename parameter
// (plain, or in its extended forms filename* and filename*0...).
bool DispositionNamesFile(const MessageDescriptor& descriptor);

// text/html.
bool IsHtmlPart(const MessageDescriptor& descriptor);
// text/plain with format=flowed (and whether delsp=yes); any other part is
// not flowed.
FlowedForm FlowedFormOfPart(const MessageDescriptor& descriptor);
// multipart/alternative.
bool IsAlternative(const MessageDescriptor& descriptor);
// A text part that is a file rather than part of the letter: one with
// Content-Disposition: attachment or a file name, and any calendar or vCard
// part, which is only of use opened by the program made for it.
bool IsTextAttachment(const MessageDescriptor& descriptor);

// How well a part of a multipart/alternative shows the letter as text:
// kRankPlain for text/plain, kRankOther for HTML and for a nested multipart
// (the HTML version with its pictures, usually), kRankNone for a part that is
// no version of the text (an invitation beside its description, a file):
// such a part is handled as in a multipart/mixed.
enum AlternativeRank { kRankNone = 0, kRankOther = 1, kRankPlain = 2 };
AlternativeRank RankAsAlternative(const MessageDescriptor& descriptor);
