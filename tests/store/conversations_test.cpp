// Conversations: a table of message shapes (chains, missing References,
// broken chains, subject-only answers, loops and shared ids) and the
// threading headers read from a mailbox file.
#include "store/conversations.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "store/summary.h"
#include "store/toc.h"
#include "tests/store/store_fixture.h"

namespace {

struct Shape {
  const char* name;  // the subject; also the key of the headers below
  int32_t date;
  const char* id;
  std::vector<std::string> references;
};

// "name/depth" of each row, conversations split by " | ".
std::string Threaded(const std::vector<Shape>& shapes) {
  // Each Summary has its own allocation, so the raw pointers in summaries and shapeOf stay valid
  // while this vector grows. The rows point at Summary objects too, so the text has to be finished
  // before this function returns.
  std::vector<std::unique_ptr<Summary>> owned;
  std::vector<Summary*> summaries;
  std::map<const Summary*, const Shape*> shapeOf;
  for (const Shape& shape : shapes) {
    owned.push_back(std::make_unique<Summary>());
    owned.back()->date = shape.date;
    owned.back()->AssignTexts("", "", shape.name);
    summaries.push_back(owned.back().get());
    shapeOf[owned.back().get()] = &shape;
  }
  // The callback takes the place of reading headers from a mailbox: it finds the Shape belonging
  // to the Summary and hands out its id and references.
  std::vector<ConversationRow> rows = BuildConversations(summaries, [&](const Summary& summary) {
    const Shape* shape = shapeOf.at(&summary);
    return ThreadHeaders{shape->id, shape->references};
  });
  std::string text;
  int last = -1;
  for (const ConversationRow& row : rows) {
    // The mark must be set exactly where the conversation number changes. The message returned
    // here matches no expected text, so the case fails and names the row.
    if (row.first != (row.conversation != last)) return "first row mark wrong at " + std::string(row.summary->Subject());
    if (!text.empty()) text += row.first ? " | " : " ";
    text += std::string(row.summary->Subject()) + "/" + std::to_string(row.depth);
    // The size stands on the first row alone, so A/0(3) B/1 C/2 reads as three messages, each
    // answer one level deeper.
    if (row.first) text += "(" + std::to_string(row.size) + ")";
    last = row.conversation;
  }
  return text;
}

TEST(ConversationsTest, MessageShapesGroupAsTheirHeadersSay) {
  struct Case {
    const char* what;
    std::vector<Shape> shapes;
    const char* threaded;
  };
  // When C refers to a@x and then to gone@x, the last reference has no message, so C falls back to
  // a@x and stands at depth 1 below A. In the first case X, dated 4, comes before A to C, dated 1
  // to 3.
  const Case cases[] = {
      {"a chain, newest conversation first",
       {{"A", 1, "<a@x>", {}}, {"B", 2, "<b@x>", {"<a@x>"}}, {"C", 3, "<c@x>", {"<a@x>", "<b@x>"}},
        {"X", 4, "<x@x>", {}}},
       "X/0(1) | A/0(3) B/1 C/2"},
      {"answers to one message in date order, wherever they stand",
       {{"A", 1, "<a@x>", {}}, {"C", 3, "<c@x>", {"<a@x>"}}, {"B", 2, "<b@x>", {"<a@x>"}}},
       "A/0(3) B/1 C/1"},
      {"a chain whose middle is missing holds by its nearest present id",
       {{"A", 1, "<a@x>", {}}, {"C", 3, "<c@x>", {"<a@x>", "<gone@x>"}}},
       "A/0(2) C/1"},
      {"a chain whose first message is missing holds by its first id",
       {{"B", 1, "<b@x>", {"<root@x>"}}, {"C", 2, "<c@x>", {"<root@x>", "<other@x>"}}, {"D", 3, "<d@x>", {}}},
       "D/0(1) | B/0(2) C/1"},
      {"without References, the subject joins answers to what they answer",
       {{"Lunch", 1, "", {}}, {"Re: Lunch", 2, "", {}}, {"RE: re:  LUNCH ", 3, "", {}}, {"Lunchtime", 4, "", {}}},
       "Lunchtime/0(1) | Lunch/0(3) Re: Lunch/1 RE: re:  LUNCH /1"},
      {"answers without their first message stay together",
       {{"Re: Party", 1, "<p1@x>", {}}, {"Re[2]: Party", 2, "<p2@x>", {}}},
       "Re: Party/0(2) Re[2]: Party/1"},
      {"two messages that are no answers stay apart, whatever their subject",
       {{"Hello", 1, "<h1@x>", {}}, {"Hello", 2, "<h2@x>", {}}},
       "Hello/0(1) | Hello/0(1)"},
      {"ids naming each other in a loop, and a shared id",
       {{"A", 1, "<a@x>", {"<b@x>"}}, {"B", 2, "<b@x>", {"<a@x>"}}, {"C", 3, "<a@x>", {}}},
       "C/0(1) | B/0(2) A/1"},  // the first read wins: A answers B
      {"a message naming itself", {{"A", 1, "<a@x>", {"<a@x>"}}}, "A/0(1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Threaded(c.shapes), c.threaded) << c.what;
}

// Prefixes are removed repeatedly, and the rest is trimmed and lowercased. The colon matters:
// "Reply needed" keeps its first word and "Regarding: x" is no answer, though both start with Re.
TEST(ConversationsTest, BaseSubjectsAndAnswers) {
  EXPECT_EQ(BaseSubject("Re: Fwd: AW:  Budget "), "budget");
  EXPECT_EQ(BaseSubject("Reply needed"), "reply needed");
  EXPECT_TRUE(IsAnswerSubject("re:x"));
  EXPECT_TRUE(IsAnswerSubject("Re [3]: x"));
  EXPECT_FALSE(IsAnswerSubject("Regarding: x"));
  EXPECT_FALSE(IsAnswerSubject(""));
}

class ThreadHeadersTest : public StoreTest {};

TEST_F(ThreadHeadersTest, ReadsTheIdsOfTheHeaderOnly) {
  RebuildDescription(dir_);
  // The first message has a References line after the blank line that ends its header, the second
  // folds References onto a continuation line and spells Message-Id differently, and the third has
  // In-Reply-To alone.
  MakeMailbox("Work", "WORK.MBX",
              Separator(1994, 3, 1) + "From: a@x\r\nSubject: one\r\nMessage-ID: <one@x>\r\n\r\nReferences: <body@x>\r\n" +
                  Separator(1994, 3, 2) +
                  "From: b@x\r\nReferences: <one@x>\r\n <two@x>\r\nIn-Reply-To: <three@x> (the last)\r\n"
                  "Message-Id: <four@x>\r\nSubject: two\r\n\r\nbody\r\n" +
                  Separator(1994, 3, 3) + "From: c@x\r\nIn-Reply-To: <four@x>\r\nSubject: three\r\n\r\nbody\r\n");
  Toc* toc = FindMailbox(dir_, "Work", false);
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(toc->summaries.size(), 3u);
  ThreadHeaders first = ReadThreadHeaders(*toc, *toc->summaries[0]);
  EXPECT_EQ(first.messageId, "<one@x>");
  EXPECT_TRUE(first.references.empty());  // the body's line is no header
  ThreadHeaders second = ReadThreadHeaders(*toc, *toc->summaries[1]);
  EXPECT_EQ(second.messageId, "<four@x>");
  // The ids of References come first, in their order, then the one from In-Reply-To without the
  // words behind it. Order matters, since a message is placed below the last reference that is
  // present.
  EXPECT_EQ(second.references, (std::vector<std::string>{"<one@x>", "<two@x>", "<three@x>"}));
  ThreadHeaders third = ReadThreadHeaders(*toc, *toc->summaries[2]);
  EXPECT_EQ(third.references, (std::vector<std::string>{"<four@x>"}));
}

}  // namespace
