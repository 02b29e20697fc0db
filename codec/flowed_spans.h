#pragma once
// Which stored bytes of a message came from flowed text parts. Part headers
// are cut from the stored text, so once a message is stored nothing in it
// tells that its text was flowed; the decoder notes it here as it writes.
#include <cstdint>
#include <vector>

#include "mailtext/flowed_form.h"

class FlowedSpans {
 public:
  // The bytes at [from, to) of the mailbox are text of a flowed part.
  void AddFlowed(int32_t from, int32_t to, FlowedForm form);
  // The bytes at [from, to) are a line the program wrote itself (one naming
  // an attachment file), which never joins with its neighbours.
  void AddNeutral(int32_t from, int32_t to);
  // The mailbox was cut back to `offset`: what lay beyond it is gone.
  void CutBack(int32_t offset);
  // The form of the text at [from, to): flowed only when every byte of it
  // is flowed text of the same form or a neutral line, and some of it is
  // flowed text. Any other byte (fixed text, HTML read as text, a part
  // header kept) leaves the whole not flowed.
  FlowedForm FormOf(int32_t from, int32_t to) const;

 private:
  struct Span {
    int32_t from, to;
    bool neutral;
    FlowedForm form;
  };
  void Add(Span span);
  std::vector<Span> spans_;  // in the order written, none overlapping
};
