#include "ui/quotation.h"

#include "message/answer_text.h"

// Pasted text is quoted the way replies quote their source.
std::string QuotedLines(std::string_view text) { return QuoteText(text); }
