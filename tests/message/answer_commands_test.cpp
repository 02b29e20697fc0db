// The Message menu's answering commands on mailbox, message and composition
// windows.
#include <QComboBox>
#include <QTextEdit>
#include <QToolButton>

#include "app/files.h"
#include "app/settings.h"
#include "mailtext/message_options.h"
#include "message/account_identity.h"
#include "message/answer_commands.h"
#include "message/composition.h"
#include "message/composition_window.h"
#include "message/message_text.h"
#include "message/message_window.h"
#include "message/own_address.h"
#include "net/imap_account.h"
#include "net/imap_folders.h"
#include "resources/string_ids.h"
#include "store/mailbox_menus.h"
#include "store/mailbox_ops.h"
#include "store/mailbox_window.h"
#include "store/toc.h"
#include "tests/message/windows_fixture.h"

namespace {

// Gives each test a POP account as the user's own address, a filled In mailbox and short ways to
// read a composition window. Commands act on the active window, so a test opens and selects first,
// then chooses the command and pumps events before it looks at the result.
class AnswerCommandsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    SetSettingText(kSettingPopAccount, "me@pop.org");
    // The own address is cached, so the account set above counts only after this.
    ForgetOwnAddress();
  }
  // Writes the numbered messages to the mailbox file and only then asks for the mailbox, so its
  // summaries come from this text. The second recipient, the Cc and the priority are there for the
  // checks on replies to all and on the priority taken over.
  Toc* In(int count) {
    std::string content;
    for (int i = 1; i <= count; ++i)
      content += Separator(1994, 3, i) + "From: Ann <ann@x.org>\r\nTo: me@pop.org, bob@x.org\r\nCc: cy@x.org\r\n"
                 "X-Priority: 2\r\nSubject: Note " + std::to_string(i) + "\r\n\r\nBody " + std::to_string(i) + "\r\n";
    WriteFile("IN.MBX", content);
    return SystemMailbox(kMailboxIn);
  }
  static std::string Field(CompositionWindow* window, int field) { return HeaderFieldText(window, field); }
  // The account "Work" (jo@work.example, "Jo at Work"), stored; its secrets'
  // key lives beside the data directory.
  ImapAccount StoredWorkAccount() {
    // The variable holds for the whole process, so a test that calls this removes its accounts and
    // unsets the variable at its end.
    setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    ImapAccount work;
    work.name = "Work";
    work.address = "jo@work.example";
    work.realName = "Jo at Work";
    work.host = "imap.work.example";
    // ASSERT_TRUE cannot stand in a function that returns a value, so a failure is only recorded
    // here; the callers stop when the returned id is not above 0.
    EXPECT_TRUE(StoreImapAccount(work));
    return work;
  }
  static std::string Body(CompositionWindow* window) { return window->CurrentText().body; }
  // Opens the mailbox window and selects all its messages. The selection kind and then the command
  // states are refreshed after the change, so that ChooseCommand goes by the new selection.
  MailboxWindow* SelectAll(Toc* toc) {
    MailboxWindow* window = OpenMailboxWindow(toc, 0);
    Pump();
    SetAllSelected(toc, true, true);
    UpdateSelectionKind(toc);
    UpdateCommandStates(false);
    return window;
  }
};

TEST_F(AnswerCommandsTest, ReplyToSelectedMessagesOpensOneCompositionEachAndMarksThem) {
  Toc* in = In(3);
  SelectAll(in);
  // The command goes to the active window, so the mailbox window must be in front before Reply is
  // chosen.
  ASSERT_EQ(ActiveWindowKind(), 2);
  ASSERT_TRUE(ChooseCommand(Command::Reply));
  Pump();
  std::vector<CompositionWindow*> made = CompositionWindows();
  ASSERT_EQ(made.size(), 3u);
  for (Summary* summary : in->summaries) EXPECT_EQ(summary->status, kStatusReplied);
  // The new statuses are kept in the summaries, so they have to mark the mailbox as changed.
  EXPECT_TRUE(in->dirty);
  // Most recent first: the last selected message was answered last.
  EXPECT_EQ(Field(made[0], kFieldSubject), "Re: Note 3");
  EXPECT_EQ(Field(made[2], kFieldSubject), "Re: Note 1");
  // A plain reply goes to the sender alone: bob, cy and the user's own address, all in the
  // original's header, do not appear.
  EXPECT_EQ(Field(made[0], kFieldTo), "Ann <ann@x.org>");
  EXPECT_EQ(Field(made[0], kFieldCc), "");
  EXPECT_EQ(Field(made[0], kFieldFrom), "me@pop.org");
  // The original body ends in a line break, and the empty rest after it is quoted as well, hence
  // the lone ">" at the end.
  EXPECT_EQ(Body(made[0]), ">Body 3\r\n>");
  // Taken over from the X-Priority line of the original.
  EXPECT_EQ(made[0]->MessageSummary()->priority, 2);
}

// Mail that came to an IMAP account's address is answered, forwarded and
// redirected as that account; the account's own address leaves a reply to
// all as the POP account's does; other mail keeps the user's own From.
TEST_F(AnswerCommandsTest, AnswersToAnAccountsMailGoOutAsThatAccount) {
  SetSettingText(kSettingRealName, "Me");
  ForgetOwnAddress();
  ASSERT_GT(StoredWorkAccount().id, 0);
  ImapAccount home;  // no name of its own: the RealName setting's
  home.name = "Home";
  home.address = "jo@home.example";
  home.host = "imap.home.example";
  ASSERT_TRUE(StoreImapAccount(home));
  struct Case {
    const char* to;
    const char* cc;
    Command command;
    const char* from;     // the composition's From
    const char* replyTo;  // for a reply to all: its To
  } cases[] = {
      {"Jo <jo@work.example>, bob@x.org", "", Command::Reply, "jo@work.example (Jo at Work)", ""},
      {"bob@x.org", "JO@WORK.EXAMPLE", Command::ReplyToAll, "jo@work.example (Jo at Work)", "Ann <ann@x.org>, bob@x.org"},
      {"jo@home.example", "", Command::Forward, "jo@home.example (Me)", ""},
      {"jo@home.example", "jo@work.example", Command::Reply, "jo@home.example (Me)", ""},  // To before Cc
      {"me@pop.org, jo@work.example", "", Command::Reply, "jo@work.example (Jo at Work)", ""},
      {"bob@x.org", "", Command::Reply, "me@pop.org (Me)", ""},
      {"jo@work.example", "", Command::Redirect, "Ann <ann@x.org> (by way of jo@work.example (Jo at Work))", ""},
  };
  // All the messages go into one file in the order of the table, so that message i belongs to row
  // i.
  std::string content;
  for (const Case& c : cases) {
    content += Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nTo: " + c.to + "\r\n";
    if (*c.cc) content += "Cc: " + std::string(c.cc) + "\r\n";
    content += "Subject: Note\r\n\r\nBody\r\n";
  }
  WriteFile("IN.MBX", content);
  Toc* in = SystemMailbox(kMailboxIn);
  // The loop below uses the row number as an index into the summaries, so the two counts must
  // agree first.
  ASSERT_EQ(in->summaries.size(), std::size(cases));
  SelectAll(in);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.to) + " / " + c.cc);
    // The selection of the round before has to go, since Reply opens a composition for every
    // selected message.
    SetAllSelected(in, true, false);
    in->summaries[i]->selected = true;
    UpdateSelectionKind(in);
    UpdateCommandStates(false);
    ASSERT_TRUE(ChooseCommand(c.command));
    Pump();
    std::vector<CompositionWindow*> made = CompositionWindows();
    // The compositions of earlier rounds stay open, so row i brings the count to i + 1, and the
    // newest is at index 0.
    ASSERT_EQ(made.size(), i + 1);
    EXPECT_EQ(Field(made[0], kFieldFrom), c.from);
    if (c.command == Command::ReplyToAll) EXPECT_EQ(Field(made[0], kFieldTo), c.replyTo);
    // As it is queued: the redirect goes out from the account too.
    if (c.command == Command::Redirect)
      EXPECT_EQ(RedirectingSender(made[0]->CurrentText().fields[kFieldFrom]), "jo@work.example (Jo at Work)");
    // The mailbox window goes back to the front for the next command.
    OpenMailboxWindow(in, 0);
    Pump();
  }
  EXPECT_EQ(RedirectingSender("Ann <ann@x.org> (by way of me@pop.org (Me))"), "me@pop.org (Me)");
  // Text without a "by way of" part falls back to the user's own address, here with the name from
  // the RealName setting.
  EXPECT_EQ(RedirectingSender("garbage"), "me@pop.org (Me)");
  // The accounts are removed while XDG_CONFIG_HOME still points to the place they were stored
  // with.
  for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
  unsetenv("XDG_CONFIG_HOME");
}

// Mail in a mailbox of an IMAP account's folder is answered as that
// account, whoever it was addressed to (a list, a Bcc).
TEST_F(AnswerCommandsTest, MailInAnAccountsFolderIsAnsweredAsThatAccount) {
  ImapAccount work = StoredWorkAccount();
  ASSERT_GT(work.id, 0);
  // The account's folder list holds INBOX alone, so exactly one mailbox must come out of
  // MirroredMailboxes below.
  ImapFolder inbox;
  inbox.name = inbox.shownName = "INBOX";
  inbox.delimiter = '/';
  ASSERT_EQ(MirrorFolderList(work, {inbox}), 1);
  std::vector<MirroredMailbox> mirrored = MirroredMailboxes(work);
  ASSERT_EQ(mirrored.size(), 1u);
  // The file is written before MirroredToc opens the mailbox. Neither From nor To names the
  // account, so the folder is the only thing that can lead to it.
  WriteWholeFile(MirroredMailboxPath(mirrored[0]),
                 Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nTo: dev-list@x.org\r\nSubject: Note\r\n\r\nBody\r\n");
  Toc* toc = MirroredToc(mirrored[0]);
  ASSERT_NE(toc, nullptr);
  ASSERT_EQ(toc->summaries.size(), 1u);
  SelectAll(toc);
  ASSERT_TRUE(ChooseCommand(Command::Reply));
  Pump();
  std::vector<CompositionWindow*> made = CompositionWindows();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Field(made[0], kFieldFrom), "jo@work.example (Jo at Work)");
  // A mailbox outside every account's folder keeps the user's own From.
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nTo: dev-list@x.org\r\nSubject: N\r\n\r\nB\r\n");
  SelectAll(SystemMailbox(kMailboxIn));
  ASSERT_TRUE(ChooseCommand(Command::Reply));
  Pump();
  made = CompositionWindows();
  ASSERT_EQ(made.size(), 2u);
  // This test sets no real name, so the address stands without one in parentheses.
  EXPECT_EQ(Field(made[0], kFieldFrom), "me@pop.org");
  for (const ImapAccount& account : ImapAccounts()) RemoveImapAccount(account.id);
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AnswerCommandsTest, TheSwitchDecidesCtrlRShiftInvertsItAndMenuItemsAndButtonsChooseTheirOwn) {
  Toc* in = In(1);
  MailboxWindow* mailbox = SelectAll(in);
  // The ways to ask for a reply. Only the key depends on the switch and on Shift; the two menu
  // items and the two buttons each name their own command.
  enum Way { kKey, kReplyItem, kReplyToAllItem, kReplyButton, kReplyAllButton };
  // For the key, toAll is true when exactly one of switchOn and shift is set: switch 0 with Shift
  // and switch 1 without it reply to all, while 0 without Shift and 1 with it reply to the sender.
  struct Case {
    const char* name;
    int switchOn;
    bool shift;
    Way way;
    bool toAll;
  } cases[] = {
      {"Ctrl+R, switch off", 0, false, kKey, false},
      {"Ctrl+Shift+R, switch off", 0, true, kKey, true},
      {"Ctrl+R, switch on", 1, false, kKey, true},
      {"Ctrl+Shift+R, switch on", 1, true, kKey, false},
      {"Reply item, switch on", 1, false, kReplyItem, false},
      {"Reply to All item, switch off", 0, false, kReplyToAllItem, true},
      {"Reply button, switch on", 1, false, kReplyButton, false},
      {"Reply All button, switch off", 0, false, kReplyAllButton, true},
  };
  for (const auto& c : cases) {
    SetSettingNumber(kSwitchReplyToAll, c.switchOn);
    // Shift is simulated here and let go again after Pump, so it is held for this one command
    // only.
    ui().shiftDown = c.shift;
    // After the first round a reply is in front; the mailbox window has to be active again for the
    // command to answer the selected message.
    BringToFront(mailbox);
    UpdateCommandStates(false);
    switch (c.way) {
      // Ctrl+R and Ctrl+Shift+R pass the same code, that of Reply; Shift reaches the handler
      // through ui().shiftDown.
      case kKey: ASSERT_TRUE(HandleShortcutCode(ShortcutCode(Command::Reply))) << c.name; break;
      case kReplyItem: ASSERT_TRUE(ChooseCommand(Command::Reply)) << c.name; break;
      case kReplyToAllItem: ASSERT_TRUE(ChooseCommand(Command::ReplyToAll)) << c.name; break;
      // Buttons are found by position: 1 is Reply and 2 is Reply All, so a button put in before
      // them would shift these numbers.
      case kReplyButton: mailbox->ToolButton(1)->click(); break;
      case kReplyAllButton: mailbox->ToolButton(2)->click(); break;
    }
    Pump();
    ui().shiftDown = false;
    ASSERT_FALSE(CompositionWindows().empty()) << c.name;
    // The newest composition comes first, so this is the reply of this round although the earlier
    // ones are still open.
    CompositionWindow* reply = CompositionWindows().front();
    if (c.toAll) {
      EXPECT_EQ(Field(reply, kFieldTo), "Ann <ann@x.org>, bob@x.org") << c.name;
      EXPECT_EQ(Field(reply, kFieldCc), "cy@x.org") << c.name;
      // Only a reply to all begins with a line saying who wrote and when. The date is taken from
      // the summary, so the test does not depend on how it is formatted.
      EXPECT_EQ(Body(reply), "At " + std::string(in->summaries[0]->DateText()) + ", Ann wrote:\r\n>Body 1\r\n>")
          << c.name;
    } else {
      EXPECT_EQ(Field(reply, kFieldTo), "Ann <ann@x.org>") << c.name;
      EXPECT_EQ(Field(reply, kFieldCc), "") << c.name;
      EXPECT_EQ(Body(reply), ">Body 1\r\n>") << c.name;
    }
  }
}

// Replies and forwards quote the text as the window shows it: a body stored
// in its charset's bytes comes into the composition as UTF-8, the
// forwarded header decoded.
TEST_F(AnswerCommandsTest, RepliesAndForwardsQuoteTheShownText) {
  WriteFile("IN.MBX", Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nSubject: =?koi8-r?q?=F0=D2=C9?=\r\n"
                          "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  ASSERT_NE(in, nullptr);
  // Six bytes in the stored body, twelve here: each letter takes two in UTF-8. Copied over
  // unconverted, the stored bytes would not be valid UTF-8.
  const std::string word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  SelectAll(in);
  ASSERT_TRUE(ChooseCommand(Command::Reply));
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 1u);
  EXPECT_EQ(Body(CompositionWindows().front()), ">" + word + "\r\n>");
  // From the open window the same.
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  Pump();
  ASSERT_TRUE(ChooseCommand(Command::Forward));
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 2u);
  // A forward quotes the header lines too, but without Content-Type. The lone ">" in the middle is
  // the blank line between header and body.
  EXPECT_EQ(Body(CompositionWindows().front()),
            ">From: Ann <ann@x.org>\r\n>Subject: \xD0\x9F\xD1\x80\xD0\xB8\r\n>\r\n>" + word + "\r\n>");
}

TEST_F(AnswerCommandsTest, ForwardAndRedirectFromAMessageWindow) {
  Toc* in = In(1);
  // With signatures switched on, the forward gets one, so its absence from the redirect below is
  // due to the redirect and not to the setting.
  SetSettingNumber(kSwitchUseSignature, 1);
  SetSettingText(kSettingRealName, "Me Myself");
  ForgetOwnAddress();
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  Pump();
  ASSERT_EQ(ActiveWindowKind(), 3);
  // The summary points to the window that shows it, whatever its kind; the cast checks that this
  // is a message window.
  auto* message = dynamic_cast<MessageWindow*>(in->summaries[0]->window);
  ASSERT_NE(message, nullptr);
  ASSERT_TRUE(ChooseCommand(Command::Forward));
  Pump();
  CompositionWindow* forward = CompositionWindows().front();
  EXPECT_EQ(in->summaries[0]->status, kStatusForwarded);
  EXPECT_EQ(Field(forward, kFieldSubject), "Note 1");
  EXPECT_EQ(Field(forward, kFieldTo), "");
  // The expected body is made from the window's own text, which ties the two together; the quoting
  // itself is tested with the answer texts.
  EXPECT_EQ(Body(forward), QuoteText(message->StoredText()));
  // The signature choice is part of a word of option bits, so it is masked out before it is
  // compared.
  EXPECT_EQ(forward->MessageSummary()->options & kOptionSignatureMask, kOptionSignature);

  // The forward is in front by now, and without this the next command would go to it instead of
  // the message.
  BringToFront(message);
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::Redirect));
  Pump();
  CompositionWindow* redirect = CompositionWindows().front();
  EXPECT_EQ(in->summaries[0]->status, kStatusRedirected);
  // The author of the original stays in From, and the user is added behind "by way of".
  EXPECT_EQ(Field(redirect, kFieldFrom), "Ann <ann@x.org> (by way of me@pop.org (Me Myself))");
  EXPECT_EQ(Field(redirect, kFieldTo), "");
  // Unlike a forward, a redirect passes the body on without quote marks and without the header.
  EXPECT_EQ(Body(redirect), "Body 1\r\n");
  EXPECT_EQ(redirect->MessageSummary()->options & kOptionSignatureMask, 0);
  // The tool bar has to agree with the option bits: its first entry goes with no signature bits
  // set.
  EXPECT_EQ(redirect->SignatureChoice()->currentIndex(), 0);
  // Filling a new window must not count as an edit by the user.
  EXPECT_FALSE(redirect->IsChanged());
  // Stored, the redirect keeps going out without a signature.
  redirect->MarkChanged();
  ASSERT_EQ(redirect->Save(false), 1);
  EXPECT_EQ(redirect->MessageSummary()->options & kOptionSignatureMask, 0);
  // The original's header lines the sending needs go with the window's
  // text and its stored copy, also when the window loads it again.
  const std::vector<std::string> original{"From: Ann <ann@x.org>", "To: me@pop.org, bob@x.org", "Cc: cy@x.org"};
  EXPECT_EQ(redirect->CurrentText().redirected, original);
  std::optional<CompositionText> stored = LoadCompositionText(redirect->MessageSummary());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->redirected, original);
  // Load replaces the window's text with the stored one. If it restored the visible fields alone,
  // the original's lines would be lost here.
  ASSERT_EQ(redirect->Load(), 1);
  EXPECT_EQ(redirect->CurrentText().redirected, original);
  // The forward was made from the same message and must not carry these lines.
  EXPECT_TRUE(forward->CurrentText().redirected.empty());
}

TEST_F(AnswerCommandsTest, SendAgainOfAReturnedMessageAndOfAComposition) {
  // The returned message stands in the body behind the "Unsent message follows" line, with a
  // header of its own.
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: MAILER-DAEMON@relay\r\nSubject: Returned mail\r\n\r\nSorry.\r\n\r\n"
                          "----- Unsent message follows -----\r\nTo: nobody@x\r\nSubject: Plans\r\n\r\nThe plans.\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  SelectAll(in);
  ASSERT_TRUE(ChooseCommand(Command::SendAgain));
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 1u);
  CompositionWindow* again = CompositionWindows().front();
  // The outer header has no To and another Subject, so these values can only come from the
  // returned message.
  EXPECT_EQ(Field(again, kFieldTo), "nobody@x");
  EXPECT_EQ(Field(again, kFieldSubject), "Plans");
  EXPECT_EQ(Body(again), "The plans.\r\n");
  // Unlike an answer, sending again leaves the status of the message as it was.
  EXPECT_EQ(in->summaries[0]->status, kStatusUnread);

  // From the composition: what its window shows now, with its options.
  again->SetFieldText(kFieldBcc, "hidden@x");
  again->ApplyOptions(static_cast<unsigned short>(kOptionKeepCopy | kOptionWordWrap));
  SetPriority(again->MessageSummary(), 1);
  BringToFront(again);
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::SendAgain));
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 2u);
  CompositionWindow* copy = CompositionWindows().front();
  ASSERT_NE(copy, again);
  EXPECT_EQ(Field(copy, kFieldTo), "nobody@x");
  EXPECT_EQ(Field(copy, kFieldBcc), "hidden@x");
  EXPECT_EQ(Field(copy, kFieldFrom), "me@pop.org");
  EXPECT_EQ(copy->MessageSummary()->priority, 1);
  // The mask limits the check to the two options set above; the other bits may have any value.
  EXPECT_EQ(copy->ToolBarOptions() & (kOptionKeepCopy | kOptionWordWrap), kOptionKeepCopy | kOptionWordWrap);
}

TEST_F(AnswerCommandsTest, TheIdsOfAReplyOutliveSavingReopeningEditingAndSendAgain) {
  // Ann's message has the id m1 and refers to m0, so its reply must name m1 in In-Reply-To and
  // list m0 and then m1 in References.
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: Ann <ann@x.org>\r\nMessage-ID: <m1@x.org>\r\nReferences: <m0@x.org>\r\n"
                          "Subject: Plans\r\n\r\nThe plans.\r\n");
  SelectAll(SystemMailbox(kMailboxIn));
  ASSERT_TRUE(ChooseCommand(Command::Reply));
  Pump();
  ASSERT_EQ(CompositionWindows().size(), 1u);
  CompositionWindow* reply = CompositionWindows().front();
  Summary* summary = reply->MessageSummary();
  // Not a field the user sees or edits.
  for (int field = 0; field < kFieldCount; ++field) EXPECT_EQ(Field(reply, field).find("m1@x.org"), std::string::npos);
  reply->SetFieldText(kFieldCount, "Yes.\r\n");
  reply->MarkChanged();
  ASSERT_EQ(reply->Save(false), 1);
  reply->DiscardChanges();
  SubOf(reply)->close();
  Pump();
  // The summary outlives its window and must no longer point to it. What is opened next therefore
  // starts from the stored text.
  ASSERT_EQ(summary->window, nullptr);

  ASSERT_EQ(OpenComposition(summary, 0), 1);
  Pump();
  CompositionWindow* reopened = CompositionWindows().front();
  EXPECT_EQ(reopened->CurrentText().fixed.inReplyTo, "<m1@x.org>");
  reopened->SetFieldText(kFieldSubject, "Re: Plans, changed");
  reopened->MarkChanged();
  // Saving writes the message anew from the window, so the ids have to be held there although no
  // field shows them; otherwise a changed subject would cost the reply its thread.
  ASSERT_EQ(reopened->Save(false), 1);
  std::optional<CompositionText> stored = LoadCompositionText(summary);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->fixed.inReplyTo, "<m1@x.org>");
  EXPECT_EQ(stored->fixed.references, "<m0@x.org> <m1@x.org>");
  EXPECT_EQ(stored->fields[kFieldSubject], "Re: Plans, changed");

  // A copy that went out, sent again from its window: a new message answering the same.
  CompositionText sent = *stored;
  // Gives the stored reply an id and a date of its own, as a message has once it went out, and
  // stores it under the same summary.
  sent.fixed.messageId = "<sent@here>";
  sent.fixed.date = "Mon, 4 Jan 2027 12:00:00 +0100";
  ASSERT_EQ(StoreComposition(summary, sent, false, true, std::nullopt), 1);
  // This window still holds the text from before the store, so its contents are dropped, not saved
  // over the sent copy.
  reopened->DiscardChanges();
  SubOf(reopened)->close();
  Pump();
  ASSERT_EQ(OpenComposition(summary, 0), 1);
  Pump();
  BringToFront(CompositionWindows().front());
  UpdateCommandStates(false);
  ASSERT_TRUE(ChooseCommand(Command::SendAgain));
  Pump();
  CompositionText again = CompositionWindows().front()->CurrentText();
  // The sent copy is open as well; this makes sure that the checks read the new message and not
  // that copy.
  ASSERT_NE(CompositionWindows().front()->MessageSummary(), summary);
  EXPECT_EQ(again.fixed.inReplyTo, "<m1@x.org>");
  EXPECT_EQ(again.fixed.references, "<m0@x.org> <m1@x.org>");
  // The new message is to get an id and a date of its own, so those of the sent copy are not taken
  // over, while the ids it answers are.
  EXPECT_EQ(again.fixed.messageId, "");
  EXPECT_EQ(again.fixed.date, "");
}

TEST_F(AnswerCommandsTest, MovingIntoOutFillsTheSendAgainForm) {
  WriteFile("IN.MBX", Separator(1994, 3, 1) +
                          "From: ann@x\r\nTo: me@pop.org\r\nCc: bob@x\r\nX-Priority: 1\r\nReceived: by relay\r\n"
                          "Subject: Moved\r\n\r\nText\r\n");
  Toc* in = SystemMailbox(kMailboxIn);
  // No window is open here: the transfer goes by the selected flag in the summary.
  in->summaries[0]->selected = true;
  // Queues the answer to the question that the transfer puts to the user.
  ui().answers = {2};
  ASSERT_EQ(TransferMessages(in, kTransferMove, nullptr, dir_, "Out"), 1);
  Toc* out = SystemMailbox(kMailboxOut);
  ASSERT_EQ(out->summaries.size(), 1u);
  Summary* moved = out->summaries[0];
  EXPECT_EQ(moved->status, kStatusSendable);
  EXPECT_EQ(moved->priority, 1);
  std::optional<std::string> stored = ReadMessageText(moved, 1);
  ASSERT_TRUE(stored.has_value());
  // The header is rebuilt in the order of a composition, with empty fields written out. Ann's From
  // and the Received line are gone, and the priority is kept in the summary instead of a header
  // line.
  EXPECT_EQ(*stored, "To: me@pop.org\r\nFrom: \r\nSubject: Moved\r\nCc: bob@x\r\nBcc: \r\nX-Attachments: \r\n\r\nText\r\n");
  EXPECT_TRUE(in->summaries.empty());
}

TEST_F(AnswerCommandsTest, DeleteFromAMessageWindowMovesItToTheTrash) {
  Toc* in = In(2);
  ASSERT_EQ(OpenMessage(0, 0, in->summaries[0]), 1);
  Pump();
  ASSERT_TRUE(ChooseCommand(Command::Delete));
  Pump();
  // One of the two is left, so Delete took the message of the front window and not the whole
  // mailbox.
  EXPECT_EQ(in->summaries.size(), 1u);
  EXPECT_EQ(SystemMailbox(kMailboxTrash)->summaries.size(), 1u);
  EXPECT_TRUE(MessageWindows().empty());
}

// Delete from a message or composition window: out of In and Out into the
// Trash (a composition with what it shows); out of the Trash for good.
// "-> Trash" from the Trash still does nothing.
TEST_F(AnswerCommandsTest, DeleteFromAWindowByMailbox) {
  WriteFile("TRASH.MBX", Separator(1994, 3, 1) + "From: Ann <ann@x.org>\r\nSubject: Old\r\n\r\nOld body\r\n" +
                             Separator(1994, 3, 2) + "From: Ann <ann@x.org>\r\nSubject: Older\r\n\r\nOlder\r\n");
  Toc* trash = SystemMailbox(kMailboxTrash);
  ASSERT_EQ(trash->summaries.size(), 2u);

  // The Transfer menu's "-> Trash" leaves a Trash message alone.
  ASSERT_EQ(OpenMessage(0, 0, trash->summaries[0]), 1);
  Pump();
  // Called with the text of the menu item as the mailbox name, the way the menu names its target.
  TransferCommand(DataDir(), Text(kTextMenuTransferTrash), kTransferMove);
  Pump();
  EXPECT_EQ(trash->summaries.size(), 2u);
  ASSERT_EQ(MessageWindows().size(), 1u);

  // Delete removes it for good: the window closes, the other stays.
  ASSERT_TRUE(ChooseCommand(Command::Delete));
  Pump();
  ASSERT_EQ(trash->summaries.size(), 1u);
  // The first message is gone and the second has moved up to index 0.
  EXPECT_STREQ(trash->summaries[0]->Subject(), "Older");
  EXPECT_TRUE(MessageWindows().empty());
  EXPECT_TRUE(trash->needsCompaction);
  EXPECT_TRUE(ui().alerts.empty());

  // A composition edited and deleted reaches the Trash as shown.
  CompositionText text;
  text.fields[kFieldTo] = "bob@x";
  text.fields[kFieldSubject] = "Draft";
  text.body = "First\r\n";
  CompositionWindow* window = CreateComposition(text);
  ASSERT_NE(window, nullptr);
  ShowComposition(window);
  Pump();
  // Saved once with "First", so that from the next line on the stored text and the shown text
  // differ.
  ASSERT_EQ(window->Save(false), 1);
  window->Body()->setPlainText("Second");
  ASSERT_TRUE(window->IsChanged());
  ASSERT_TRUE(ChooseCommand(Command::Delete));
  Pump();
  EXPECT_TRUE(CompositionWindows().empty());
  EXPECT_TRUE(SystemMailbox(kMailboxOut)->summaries.empty());
  // The draft is added behind "Older", which keeps index 0.
  ASSERT_EQ(trash->summaries.size(), 2u);
  std::optional<std::string> stored = ReadMessageText(trash->summaries[1], 1);
  ASSERT_TRUE(stored.has_value());
  // The text is the edited one, not the saved "First". The user's address has been filled into
  // From, and the body, set without a line break, ends in one.
  EXPECT_EQ(*stored, "To: bob@x\r\nFrom: me@pop.org\r\nSubject: Draft\r\nCc: \r\nBcc: \r\nX-Attachments: \r\n\r\nSecond\r\n");
  // In the Trash the draft is still marked as a composition that was not sent.
  EXPECT_EQ(trash->summaries[1]->status, kStatusUnsent);
}

}  // namespace
