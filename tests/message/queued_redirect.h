#pragma once
// A redirect of the one message of the In mailbox, made as the Redirect
// command makes it, stored in Out and queued: the tests of its sending.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "message/answer_text.h"
#include "message/composition.h"
#include "message/message_text.h"
#include "message/own_address.h"
#include "store/summary.h"
#include "store/toc.h"

// Null (a test failure) when the In mailbox does not hold one message.
inline Summary* QueueRedirectOfIn(const std::string& to, unsigned short options = 0) {
  Toc* in = SystemMailbox(kMailboxIn);
  EXPECT_EQ(in->summaries.size(), 1u);
  if (in->summaries.size() != 1) return nullptr;
  std::optional<std::string> header = ReadMessageText(in->summaries[0], 1);
  EXPECT_TRUE(header.has_value());
  if (!header) return nullptr;
  AnswerChoices choices;
  choices.type = kAnswerRedirect;
  choices.ownAddress = OwnAddress().value_or("");
  AnswerText redirect = BuildAnswer(AnswerSource{*header, *header, "", ""}, choices);
  redirect.composition.fields[kFieldTo] = to;
  Summary* summary = NewCompositionSummary(redirect.composition);
  EXPECT_EQ(StoreComposition(summary, redirect.composition, false, false, options), 1);
  SetStatus(summary, kStatusQueued);
  return summary;
}
