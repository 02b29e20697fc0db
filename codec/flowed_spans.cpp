/*
 * Keeps an ordered list of written byte ranges, trimmed whenever the mailbox is cut back, and
 * answers whether a range is flowed throughout.
 */
#include "codec/flowed_spans.h"

#include <algorithm>
#include <optional>

void FlowedSpans::Add(Span span) {
  if (span.to <= span.from) return;
  // Anything noted at or beyond this span's start was cut away before it was written.
  CutBack(span.from);
  spans_.push_back(span);
}

void FlowedSpans::AddFlowed(int32_t from, int32_t to, FlowedForm form) { Add({from, to, false, form}); }

void FlowedSpans::AddNeutral(int32_t from, int32_t to) { Add({from, to, true, {}}); }

void FlowedSpans::CutBack(int32_t offset) {
  // Spans starting at or past the offset go first, so those clamped next never become empty.
  std::erase_if(spans_, [offset](const Span& span) { return span.from >= offset; });
  for (Span& span : spans_) span.to = std::min(span.to, offset);
}

FlowedForm FlowedSpans::FormOf(int32_t from, int32_t to) const {
  FlowedForm none;
  std::optional<FlowedForm> form;
  // With flowed [0,10) and neutral [10,14), asking for [5,14) moves this from 5 to 10 to 14.
  int32_t covered = from;
  for (const Span& span : spans_) {
    if (span.to <= covered) continue;
    if (span.from > covered) return none;
    if (!span.neutral) {
      if (form && !(*form == span.form)) return none;
      form = span.form;
    }
    covered = span.to;
  }
  if (covered < to || !form) return none;
  return *form;
}
