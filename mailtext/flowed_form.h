#pragma once
// Whether a message's plain text was sent in the flowed form (RFC 3676),
// which a reader may join into paragraphs for display.

struct FlowedForm {
  bool flowed = false;
  bool deleteSpace = false;  // delsp=yes: the space that marks a flowed line is not part of the text
  bool operator==(const FlowedForm&) const = default;
};
