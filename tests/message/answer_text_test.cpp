// Replies, forwards, redirects and messages sent again, as texts.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "message/answer_text.h"
#include "nickname/nickname_database.h"
#include "resources/string_ids.h"
#include "tests/support/data_dir_fixture.h"

namespace {

// A ">" goes in at the start and after every line feed. "one\r\n" therefore gives ">one\r\n>", and
// empty text gives a single ">". A bare line feed also ends a line and is not turned into a full
// line break.
TEST(AnswerTextTest, QuoteTextPrefixesEveryLine) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", ">"},
      {"one", ">one"},
      {"one\r\ntwo", ">one\r\n>two"},
      {"one\r\n", ">one\r\n>"},
      {"\r\n\r\n", ">\r\n>\r\n>"},
      {">already\nbare lf", ">>already\n>bare lf"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteText(c.text), c.quoted) << c.text;
}

// Only "Re:" at the very start counts, in any letter case and with or without a blank after it:
// "rE:Lunch" stays as it is, while "Re Lunch" and "re" lack the colon and get the prefix. A
// missing subject is treated like an empty one.
TEST(AnswerTextTest, ReplySubjectAddsReOnlyOnce) {
  struct Case {
    std::optional<std::string> subject;
    const char* expected;
  } cases[] = {
      {std::nullopt, "Re: "},
      {"", "Re: "},
      {"Lunch", "Re: Lunch"},
      {"Re: Lunch", "Re: Lunch"},
      {"RE: Lunch", "RE: Lunch"},
      {"rE:Lunch", "rE:Lunch"},
      {"Re Lunch", "Re: Re Lunch"},
      {"Regarding lunch", "Re: Regarding lunch"},
      {"re", "Re: re"},
      {std::string(2000, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    // The row without an expected string is the one with 2000 x's. Its result is put together
    // below and shows that a long subject is not cut.
    if (c.expected) {
      EXPECT_EQ(ReplySubject(c.subject), c.expected) << c.subject.value_or("(none)");
    } else {
      EXPECT_EQ(ReplySubject(c.subject), "Re: " + *c.subject);
    }
  }
}

TEST(AnswerTextTest, CompositionSourceListsTheFilledFieldsThenTheBody) {
  CompositionText composition;
  composition.fields[kFieldTo] = "ann@x";
  // A field of nothing but blanks counts as empty and gets no line, while a filled one loses only
  // the blanks in front, as " \tHello" does.
  composition.fields[kFieldFrom] = "  \t";
  composition.fields[kFieldSubject] = " \tHello";
  composition.fields[kFieldAttachments] = "/tmp/a.txt;";
  composition.body = "Body\r\n";
  // The attachments line is called "Attachments" here, whereas a stored composition has
  // "X-Attachments".
  EXPECT_EQ(CompositionSourceText(composition),
            "To: ann@x\r\nSubject: Hello\r\nAttachments: /tmp/a.txt;\r\n\r\nBody\r\n");
}

class AnswerTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    FreeNicknames();
    SetSettingText(kSettingPopAccount, "me@pop.org");
    SetSettingText(kSettingReturnAddress, "Me <me@home.org>");
  }
  void TearDown() override {
    FreeNicknames();
    DataDirTest::TearDown();
  }
  // Builds a source whose full header has an X-Hidden line that the shown text lacks, so an answer
  // that quoted the full header would fail. The header passed in must end in a line break, because
  // the next part is joined straight on. Date and sender are those in the "At ..., Ann wrote:"
  // line.
  static AnswerSource Source(const std::string& header, const std::string& body = "Line 1\r\nLine 2\r\n") {
    AnswerSource source;
    source.header = header + "X-Hidden: yes\r\n\r\n" + body;
    source.text = header + "\r\n" + body;
    source.dateText = "3/1/94 10:00 AM";
    source.senderText = "Ann";
    return source;
  }
};

TEST_F(AnswerTest, ReplyAddressing) {
  struct Case {
    const char* name;
    std::string header;
    bool replyToAll;
    bool includeSelf;
    std::optional<std::string> recipient;
    const char* to;
    const char* cc;
  } cases[] = {
      {"From only", "From: ann@x\r\nTo: me@pop.org\r\n", false, false, {}, "ann@x", ""},
      {"Reply-To wins", "From: ann@x\r\nReply-To: list@x\r\nTo: bob@x\r\nCc: cy@x\r\n", false, false, {}, "list@x", ""},
      {"no sender at all", "Subject: anonymous\r\nTo: bob@x\r\n", false, false, {}, "", ""},
      {"chosen recipient", "From: ann@x\r\n", false, false, std::string("team"), "team", ""},
      {"to all, self removed", "From: ann@x\r\nTo: bob@x, me@pop.org, Me <ME@HOME.ORG>, cy@x\r\nCc: me@pop.org, dee@x\r\n",
       true, false, {}, "ann@x, bob@x, cy@x", "dee@x"},
      {"to all, self kept", "From: ann@x\r\nTo: bob@x, me@pop.org\r\nCc: me@home.org\r\n", true, true, {},
       "ann@x, bob@x, me@pop.org", "me@home.org"},
      {"to all, only self in To", "From: ann@x\r\nTo: me@pop.org\r\n", true, false, {}, "ann@x", ""},
      {"to all, own message", "From: me@pop.org\r\nTo: bob@x\r\n", true, false, {}, "me@pop.org, bob@x", ""},
      {"to all, no sender", "To: bob@x\r\n", true, false, {}, "bob@x", ""},
      {"to all with chosen recipient", "From: ann@x\r\nTo: bob@x\r\n", true, false, std::string("team"),
       "team, bob@x", ""},
  };
  for (const auto& c : cases) {
    AnswerChoices choices;
    choices.replyToAll = c.replyToAll;
    choices.includeSelf = c.includeSelf;
    choices.recipient = c.recipient;
    AnswerText answer = BuildAnswer(Source(c.header), choices);
    EXPECT_EQ(answer.composition.fields[kFieldTo], c.to) << c.name;
    EXPECT_EQ(answer.composition.fields[kFieldCc], c.cc) << c.name;
    // A reply's text leaves the sender open; the user's address shows up only in the composition
    // window.
    EXPECT_EQ(answer.composition.fields[kFieldFrom], "") << c.name;
    EXPECT_EQ(answer.composition.fields[kFieldBcc], "") << c.name;
    EXPECT_FALSE(answer.withoutSignature) << c.name;
  }
}

TEST_F(AnswerTest, SelfFoundThroughTheNicknameMe) {
  auto me = NewNickname("me");
  // alias@x is neither the POP account nor the return address, so only the nickname can take it
  // out of the reply.
  SetNicknameAddresses(*me, "old@work.org\r\nalias@x\r\n");
  Nicknames().push_back(std::move(me));
  ASSERT_EQ(SaveNicknames(), 1);
  AnswerChoices choices;
  choices.replyToAll = true;
  AnswerText answer = BuildAnswer(Source("From: ann@x\r\nTo: alias@x, bob@x\r\n"), choices);
  EXPECT_EQ(answer.composition.fields[kFieldTo], "ann@x, bob@x");
}

TEST_F(AnswerTest, ReplyBodies) {
  // Choices left at their defaults make a reply to the sender alone.
  AnswerChoices one;
  AnswerText plain = BuildAnswer(Source("From: ann@x\r\nSubject: Lunch\r\n"), one);
  EXPECT_EQ(plain.composition.fields[kFieldSubject], "Re: Lunch");
  // A reply quotes the body only; the header lines in the source text do not come along.
  EXPECT_EQ(plain.composition.body, ">Line 1\r\n>Line 2\r\n>");

  AnswerChoices all;
  all.replyToAll = true;
  AnswerText toAll = BuildAnswer(Source("From: ann@x\r\nSubject: re: Lunch\r\n"), all);
  EXPECT_EQ(toAll.composition.fields[kFieldSubject], "re: Lunch");
  // The first line is built from the source's dateText and senderText and is not quoted itself.
  EXPECT_EQ(toAll.composition.body, "At 3/1/94 10:00 AM, Ann wrote:\r\n>Line 1\r\n>Line 2\r\n>");
}

TEST_F(AnswerTest, ForwardAndRedirectBodies) {
  // The forward quotes the shown header, a blank line and the body, and may have a signature. The
  // redirect passes the body on unchanged and asks for none.
  struct Case {
    AnswerType type;
    const char* subject;
    const char* from;
    const char* body;
    bool withoutSignature;
  } cases[] = {
      {kAnswerForward, "Lunch", "", ">From: Ann <ann@x>\r\n>Subject: Lunch\r\n>\r\n>Line 1\r\n>Line 2\r\n>", false},
      {kAnswerRedirect, "Lunch", "Ann <ann@x> (by way of me@pop.org (Me))", "Line 1\r\nLine 2\r\n", true},
  };
  for (const auto& c : cases) {
    AnswerChoices choices;
    choices.type = c.type;
    // Set for both types, but only the redirect uses it; the forward's From stays empty.
    choices.ownAddress = "me@pop.org (Me)";
    AnswerText answer = BuildAnswer(Source("From: Ann <ann@x>\r\nSubject: Lunch\r\n"), choices);
    EXPECT_EQ(answer.composition.fields[kFieldSubject], c.subject) << c.type;
    EXPECT_EQ(answer.composition.fields[kFieldFrom], c.from) << c.type;
    EXPECT_EQ(answer.composition.fields[kFieldTo], "") << c.type;
    EXPECT_EQ(answer.composition.body, c.body) << c.type;
    EXPECT_EQ(answer.withoutSignature, c.withoutSignature) << c.type;
  }
  AnswerChoices redirect;
  redirect.type = kAnswerRedirect;
  redirect.ownAddress = "me@pop.org";
  // Without a From line in the original the author's place is empty, so the field starts with the
  // blank before the parenthesis.
  EXPECT_EQ(BuildAnswer(Source("Subject: x\r\n"), redirect).composition.fields[kFieldFrom],
            " (by way of me@pop.org)");
}

// A redirect keeps the original's author, recipients, date and id as they
// came (encoded words and all) for sending; the other answers keep none.
TEST_F(AnswerTest, RedirectKeepsTheOriginalHeaderLines) {
  AnswerChoices redirect;
  redirect.type = kAnswerRedirect;
  redirect.ownAddress = "me@pop.org";
  AnswerText answer = BuildAnswer(
      Source("From: =?UTF-8?Q?J=C3=BCrgen?= <j@x>\r\nTo: bob@x,\r\n cy@x\r\nDate: Mon, 4 Jan 2027 10:00:00 +0100\r\n"
             "Message-ID: <abc@x>\r\nSubject: Lunch\r\nResent-To: old@x\r\nIn-Reply-To: <p@x>\r\n"
             "References: <o@x>\r\n <p@x>\r\n"),
      redirect);
  // The kept lines are unfolded but not decoded: "bob@x," and its continuation " cy@x" become
  // "bob@x, cy@x". Subject, Resent-To and X-Hidden are not kept.
  EXPECT_EQ(answer.composition.redirected,
            (std::vector<std::string>{"From: =?UTF-8?Q?J=C3=BCrgen?= <j@x>", "To: bob@x, cy@x",
                                      "Date: Mon, 4 Jan 2027 10:00:00 +0100", "Message-ID: <abc@x>",
                                      "In-Reply-To: <p@x>", "References: <o@x> <p@x>"}));
  // The same name is decoded in the field the user sees, while it stays encoded in the lines kept
  // above.
  EXPECT_EQ(answer.composition.fields[kFieldFrom], "J\xc3\xbcrgen <j@x> (by way of me@pop.org)");
  // Without any of them it is still known as a redirect.
  EXPECT_EQ(BuildAnswer(Source("Subject: x\r\n"), redirect).composition.redirected,
            std::vector<std::string>{"From: "});
  for (AnswerType type : {kAnswerReply, kAnswerForward}) {
    AnswerChoices choices;
    choices.type = type;
    EXPECT_TRUE(BuildAnswer(Source("From: ann@x\r\nMessage-ID: <1@x>\r\n"), choices).composition.redirected.empty());
  }
}

// A received subject and the names of its addresses are edited as text:
// their encoded words decoded (a "Re:" inside them counts), whatever the
// answer; a composition's subject is what the user typed and stays as it is.
TEST_F(AnswerTest, ReceivedSubjectsAndNamesComeDecoded) {
  // In the folded row the line break between the two encoded words is dropped; the blank before
  // "n" comes from the underscore inside the second word, and the one before the plain "5" is
  // kept. A word in an unknown charset stays as it came.
  struct Case {
    const char* name;
    AnswerType type;
    const char* subject;
    bool outgoing;
    const char* expected;
  } cases[] = {
      {"reply, UTF-8 base64", kAnswerReply, "=?UTF-8?B?R3LDvMOfZQ==?=", false, "Re: Gr\xC3\xBC\xC3\x9F" "e"},
      {"reply, Re: inside the word", kAnswerReply, "=?utf-8?q?Re=3A_Caf=C3=A9?=", false, "Re: Caf\xC3\xA9"},
      {"reply, folded words joined", kAnswerReply, "=?iso-8859-1?q?Gar=E7on?=\r\n =?iso-8859-1?q?_n=B0?= 5", false,
       "Re: Gar\xC3\xA7on n\xC2\xB0 5"},
      {"reply, plain text unchanged", kAnswerReply, "Plain =? text", false, "Re: Plain =? text"},
      {"forward, windows-1252", kAnswerForward, "=?windows-1252?Q?=93Hi=94?=", false, "\xE2\x80\x9CHi\xE2\x80\x9D"},
      {"redirect, koi8 unknown stays", kAnswerRedirect, "=?x-unknown?q?abc?=", false, "=?x-unknown?q?abc?="},
      {"redirect, UTF-8", kAnswerRedirect, "=?UTF-8?Q?=E2=82=AC_100?=", false, "\xE2\x82\xAC 100"},
      {"reply to a composition keeps what was typed", kAnswerReply, "=?utf-8?q?abc?=", true, "Re: =?utf-8?q?abc?="},
  };
  for (const auto& c : cases) {
    AnswerChoices choices;
    choices.type = c.type;
    choices.ownAddress = "me@pop.org";
    AnswerSource source = Source(std::string("From: ann@x\r\nSubject: ") + c.subject + "\r\n");
    // Marks the source as one of the user's own compositions, which turns the decoding of the
    // subject off.
    source.outgoing = c.outgoing;
    EXPECT_EQ(BuildAnswer(source, choices).composition.fields[kFieldSubject], c.expected) << c.name;
  }
  // The names in the addresses come decoded as well, the user's own address
  // still left out of a reply to all.
  AnswerChoices all;
  all.replyToAll = true;
  AnswerText toAll = BuildAnswer(
      Source("From: =?utf-8?q?J=C3=B6rg?= <j@x>\r\nTo: =?utf-8?q?Me?= <me@pop.org>, =?utf-8?q?Doe=2C_A?= <a@x>\r\n"
             "Cc: =?utf-8?b?w6k=?= <e@x>\r\nSubject: s\r\n"),
      all);
  // "Doe=2C_A" decodes to a name with a comma in it. It is put in quotes, since a bare comma would
  // split the entry in two when the field is read as an address list.
  EXPECT_EQ(toAll.composition.fields[kFieldTo], "J\xc3\xb6rg <j@x>, \"Doe, A\" <a@x>");
  EXPECT_EQ(toAll.composition.fields[kFieldCc], "\xc3\xa9 <e@x>");
  AnswerChoices redirect;
  redirect.type = kAnswerRedirect;
  redirect.ownAddress = "me@pop.org";
  EXPECT_EQ(BuildAnswer(Source("From: =?utf-8?q?J=C3=B6rg?= <j@x>\r\n"), redirect).composition.fields[kFieldFrom],
            "J\xc3\xb6rg <j@x> (by way of me@pop.org)");
  // Send Again of a returned message: the subject of the message that follows.
  std::string bounce =
      "From: MAILER-DAEMON@relay\r\nSubject: =?utf-8?q?Undelivered?=\r\n\r\nUnsent message follows\r\n"
      "To: =?utf-8?q?B=C3=B6b?= <bob@x>\r\nSubject: =?UTF-8?B?w6l0w6k=?=\r\n\r\nBody\r\n";
  // The outer header has an encoded subject of its own; the result has to come from the header
  // behind the marker line.
  EXPECT_EQ(ResendFromText(bounce, true).composition.fields[kFieldSubject], "\xC3\xA9t\xC3\xA9");
  // The literal is split because the "b" that follows is a hex digit and would be read as part of
  // the escape before it.
  EXPECT_EQ(ResendFromText(bounce, true).composition.fields[kFieldTo], "B\xC3\xB6" "b <bob@x>");
  // With false the text is taken as the user's own, so even something that looks like an encoded
  // word is left as typed.
  EXPECT_EQ(ResendFromText("Subject: =?utf-8?q?x?=\r\n\r\n", false).composition.fields[kFieldSubject],
            "=?utf-8?q?x?=");
}

TEST_F(AnswerTest, PriorityComesFromTheWholeHeader) {
  AnswerText answer = BuildAnswer(Source("From: ann@x\r\nX-Priority: 1 (Highest)\r\n"), AnswerChoices{});
  // The value is handed back as it was written, words included, and a header without the line
  // gives no value instead of a default.
  EXPECT_EQ(answer.priority, "1 (Highest)");
  EXPECT_FALSE(BuildAnswer(Source("From: ann@x\r\n"), AnswerChoices{}).priority.has_value());
}

TEST_F(AnswerTest, AnswersThreadByTheSourcesIds) {
  // A composition that went out: it answered a1 and has an id and a date of its own. It serves
  // below as a message to reply to and as one to send again.
  CompositionText sentCopy;
  sentCopy.fields[kFieldTo] = "ann@x";
  sentCopy.fields[kFieldSubject] = "Plans";
  sentCopy.fixed.inReplyTo = "<a1@x>";
  sentCopy.fixed.references = "<a0@x> <a1@x>";
  sentCopy.fixed.messageId = "<mine@here>";
  sentCopy.fixed.date = "Mon, 4 Jan 2027 12:00:00 +0100";
  std::string sentHeader = FormatComposition(sentCopy);
  // Cuts the text after the last header line. Adding 2 keeps that line's own break and drops the
  // blank line, which Source adds itself after X-Hidden.
  sentHeader.resize(sentHeader.find("\r\n\r\n") + 2);
  // References is the original's list followed by its Message-ID. If there is no such list,
  // In-Reply-To takes its place, giving "<p@x> <m@x>". Without a Message-ID both fields stay
  // empty, even when the original has References. A forward gets References but no In-Reply-To,
  // since it answers nobody.
  struct Case {
    const char* name;
    std::string header;
    AnswerType type;
    bool replyToAll;
    const char* inReplyTo;
    const char* references;
  } const cases[] = {
      {"reply", "From: ann@x\r\nMessage-ID: <m@x>\r\n", kAnswerReply, false, "<m@x>", "<m@x>"},
      {"reply to all", "From: ann@x\r\nMessage-Id: <m@x>\r\nReferences: <r1@x>\r\n <r2@x>\r\n", kAnswerReply, true,
       "<m@x>", "<r1@x> <r2@x> <m@x>"},
      {"reply, In-Reply-To only", "From: ann@x\r\nMessage-ID: <m@x>\r\nIn-Reply-To: <p@x>\r\n", kAnswerReply, false,
       "<m@x>", "<p@x> <m@x>"},
      {"reply without Message-ID", "From: ann@x\r\nReferences: <r1@x>\r\n", kAnswerReply, false, "", ""},
      {"reply to a Message-ID without brackets", "From: ann@x\r\nMessage-ID: m@x\r\n", kAnswerReply, false, "<m@x>",
       "<m@x>"},
      {"forward", "From: ann@x\r\nMessage-ID: <m@x>\r\nReferences: <r1@x>\r\n", kAnswerForward, false, "",
       "<r1@x> <m@x>"},
      {"redirect passes the message on as it is", "From: ann@x\r\nMessage-ID: <m@x>\r\n", kAnswerRedirect, false, "", ""},
      {"reply to one's own copy filed elsewhere", sentHeader, kAnswerReply, false, "<mine@here>",
       "<a0@x> <a1@x> <mine@here>"},
  };
  for (const Case& c : cases) {
    AnswerChoices choices;
    choices.type = c.type;
    choices.replyToAll = c.replyToAll;
    AnswerText answer = BuildAnswer(Source(c.header), choices);
    EXPECT_EQ(answer.composition.fixed.inReplyTo, c.inReplyTo) << c.name;
    EXPECT_EQ(answer.composition.fixed.references, c.references) << c.name;
    EXPECT_EQ(answer.composition.fixed.messageId, "") << c.name;  // its own it gets when it goes out
    EXPECT_EQ(answer.composition.fixed.date, "") << c.name;
  }

  // Send Again keeps what the message answered, never its Message-ID or Date.
  ResendText again = ResendFromText(FormatComposition(sentCopy), false);
  EXPECT_EQ(again.composition.fixed.inReplyTo, "<a1@x>");
  EXPECT_EQ(again.composition.fixed.references, "<a0@x> <a1@x>");
  EXPECT_EQ(again.composition.fixed.messageId, "");
  EXPECT_EQ(again.composition.fixed.date, "");
  // The bounce has a Message-ID of its own in the outer header. The ids must come from the
  // returned header, where the folded References line is joined with one blank.
  ResendText bounced = ResendFromText(
      "From: MAILER-DAEMON@relay\r\nMessage-ID: <bounce@relay>\r\n\r\n   ----- Unsent message follows -----\r\n"
      "To: nobody@x\r\nMessage-ID: <mine@here>\r\nIn-Reply-To: <a1@x>\r\nReferences: <a0@x>\r\n <a1@x>\r\n\r\nB\r\n",
      true);
  EXPECT_EQ(bounced.composition.fixed.inReplyTo, "<a1@x>");
  EXPECT_EQ(bounced.composition.fixed.references, "<a0@x> <a1@x>");
}

TEST_F(AnswerTest, SendAgain) {
  const std::string bounce =
      "From: MAILER-DAEMON@relay\r\nTo: me@pop.org\r\nSubject: Returned mail: User unknown\r\n\r\n"
      "The original message was not delivered.\r\n\r\n"
      "   ----- Unsent message follows -----\r\n"
      "Received: from pc\r\nTo: nobody@x\r\nCc: ann@x\r\nSubject: Plans\r\nX-Priority: 2\r\n\r\nThe plans.\r\n";
  // The second row is cut just before Subject, so To and Cc survive while subject, body and
  // priority are missing. In the third row 22 is the length of "Unsent message follows", so the
  // text ends right behind the marker and nothing is left to fill in. The marker counts only in
  // the body of a received message: the user's own copy and a subject with the same words are read
  // by their own header.
  struct Case {
    const char* name;
    std::string text;
    bool received;
    const char* to;
    const char* subject;
    const char* cc;
    const char* body;
    std::optional<std::string> priority;
  } cases[] = {
      {"bounce", bounce, true, "nobody@x", "Plans", "ann@x", "The plans.\r\n", std::string("2")},
      {"bounce cut inside the returned header", bounce.substr(0, bounce.find("Subject: Plans")), true, "nobody@x", "",
       "ann@x", "", std::nullopt},
      {"bounce cut right after the marker", bounce.substr(0, bounce.find("Unsent message follows") + 22), true, "",
       "", "", "", std::nullopt},
      {"outgoing copy keeps its own fields", bounce, false, "me@pop.org", "Returned mail: User unknown", "",
       nullptr, std::nullopt},
      {"plain received message", "To: bob@x\r\nBcc: hid@x\r\nSubject: Hi\r\nX-Attachments: /a.txt;\r\n\r\nBody\r\n",
       true, "bob@x", "Hi", "", "Body\r\n", std::nullopt},
      {"marker only in the header", "Subject: Unsent message follows\r\nTo: a@b\r\n\r\nBody\r\n", true, "a@b",
       "Unsent message follows", "", "Body\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    ResendText resend = ResendFromText(c.text, c.received);
    EXPECT_EQ(resend.composition.fields[kFieldTo], c.to) << c.name;
    EXPECT_EQ(resend.composition.fields[kFieldSubject], c.subject) << c.name;
    EXPECT_EQ(resend.composition.fields[kFieldCc], c.cc) << c.name;
    // The sender is never taken over, not even in the row where the bounce's own header is the one
    // that is read.
    EXPECT_EQ(resend.composition.fields[kFieldFrom], "") << c.name;
    // A null body marks the row whose body is not compared.
    if (c.body) {
      EXPECT_EQ(resend.composition.body, c.body) << c.name;
    }
    EXPECT_EQ(resend.priority, c.priority) << c.name;
  }
  // The table has no columns for these two fields, so they are checked on their own; both carry
  // over even from a received text.
  ResendText plain = ResendFromText("To: bob@x\r\nBcc: hid@x\r\nX-Attachments: /a.txt;\r\n\r\nB\r\n", true);
  EXPECT_EQ(plain.composition.fields[kFieldBcc], "hid@x");
  EXPECT_EQ(plain.composition.fields[kFieldAttachments], "/a.txt;");
}

}  // namespace
