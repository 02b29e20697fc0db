// Find without windows: the walk over a tree with a folder, where a search
// starts, Next after the last hit, messages leaving between two Nexts, the
// options, a damaged TOC, Escape, and the block scan of mailbox files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/files.h"
#include "mailtext/message_options.h"
#include "message/message_text.h"
#include "message/shown_text.h"
#include "resources/string_ids.h"
#include "store/mailbox_ops.h"
#include "store/store_hooks.h"
#include "store/summary.h"
#include "tests/store/store_fixture.h"
#include "ui/find_keeping.h"
#include "ui/find_scan.h"
#include "ui/find_search.h"
#include "ui/quotation.h"

namespace {

// Records what the search asks of the windows.
struct RecordedDisplay : FindDisplay {
  // A hit keeps the mailbox name and index as they were when it was shown. Tests later move and
  // delete messages, so a stored summary pointer could not be compared afterwards.
  struct Hit {
    std::string mailbox;
    int index;
    int64_t start, end;
  };
  // Stands for the window in front. Tests set its mailbox or its summary to choose where a search
  // begins.
  Reference reference;
  std::vector<Hit> hits;
  std::vector<std::string> closed;
  int escapeAfterLooks = -1;  // Escape at that look (0 = the first)
  int looks = 0;
  std::vector<bool> usable;

  Reference CurrentReference() override { return reference; }
  void ShowHit(Summary* summary, int64_t start, int64_t end) override {
    hits.push_back({summary->toc->name, SummaryIndex(summary->toc, summary), start, end});
  }
  void CloseWindowOf(Summary* summary) override { closed.push_back(SummaryTitle(summary)); }
  // Looks are counted only while escapeAfterLooks is not negative, because the && stops before the
  // increment. With 2, looks 0 and 1 answer false, and the third look and those after it answer
  // true.
  bool EscapePressed() override { return escapeAfterLooks >= 0 && looks++ >= escapeAfterLooks; }
  void SearchTextUsable(bool now) override { usable.push_back(now); }
};

std::string Where(const RecordedDisplay::Hit& hit) { return hit.mailbox + ":" + std::to_string(hit.index); }

// Makes search_ the installed search for the length of a test. Free functions such as
// FindMessageGoneAt and FindMailboxNewName take no search argument, yet the tests see their effect
// in search_.
class FindSearchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    previous_ = InstallFindSearch(&search_);
  }
  // The earlier search is put back before the fixture is destroyed, so the installed pointer does
  // not outlive search_.
  void TearDown() override {
    InstallFindSearch(previous_);
    StoreTest::TearDown();
  }

  // Joins the bodies into the text of one mailbox file, in the order given. They share sender and
  // subject, and the day number rises from 1, so body n becomes the message at index n - 1.
  std::string Mbox(std::initializer_list<std::string> bodies, const std::string& subject = "plain") {
    std::string text;
    int day = 1;
    for (const std::string& body : bodies) text += Message("a@example.org", subject, body, day++);
    return text;
  }

  // The tree: In, Out, Trash, Alpha, Zulu, then the folder Deep with Beta
  // and Gamma. Each mailbox has three messages; "needle" stands in the
  // middle one of each mailbox but Out.
  void MakeTree() {
    RegisterSystemMailboxes();
    const std::string hay = Mbox({"hay\r\n", "a needle here\r\n", "more hay\r\n"});
    // Out gets no text here, so a walk from In to Trash has to pass a mailbox without a hit.
    WriteFile("IN.MBX", hay);
    WriteFile("TRASH.MBX", hay);
    MakeMailbox("Alpha", "ALPHA.MBX", hay);
    MakeMailbox("Zulu", "ZULU.MBX", hay);
    mkdir(PathOf("DEEP.FOL").c_str(), 0755);
    AddEntry(dir_, "Deep", kEntryFolder, true, "DEEP.FOL");
    // The path ends in a slash because file names are appended to it directly.
    const std::string deep = dir_ + "DEEP.FOL/";
    // The folder needs its own description before Beta and Gamma are entered in it.
    RebuildDescription(deep);
    WriteWholeFile(deep + "BETA.MBX", hay);
    AddEntry(deep, "Beta", kEntryMailbox, true, "BETA.MBX");
    WriteWholeFile(deep + "GAMMA.MBX", hay);
    AddEntry(deep, "Gamma", kEntryMailbox, true, "GAMMA.MBX");
  }

  // Gives places such as "In:1" in the order shown. Two hits in one message give the same place
  // twice.
  std::vector<std::string> HitPlaces() const {
    std::vector<std::string> places;
    for (const auto& hit : display_.hits) places.push_back(Where(hit));
    return places;
  }
  // Gives an empty string when no alert was shown, so it can also be used in a failure message.
  std::string LastAlert() { return ui().alerts.empty() ? "" : ui().alerts.back().text; }

  RecordedDisplay display_;
  // search_ is built on display_, so display_ has to be declared first: members are constructed in
  // that order and destroyed in reverse.
  FindSearch search_{display_};
  FindSearch* previous_ = nullptr;
};

TEST_F(FindSearchTest, WithoutAWindowTheWalkStartsInInGoesDepthFirstAndEndsBackAtTheStart) {
  MakeTree();
  search_.SetSearchText("needle");
  // The loop takes five of the six hits. Beta's proves that the folder is entered after the
  // mailboxes beside it.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(search_.Next(), FindResult::Found) << i;
  EXPECT_EQ(HitPlaces(), (std::vector<std::string>{"In:1", "Trash:1", "Alpha:1", "Zulu:1", "Beta:1"}));
  EXPECT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Gamma:1");
  EXPECT_TRUE(ui().alerts.empty()) << LastAlert();
  // After the last hit the rest of the tree is searched back to the start.
  EXPECT_EQ(search_.Next(), FindResult::NotFound);
  EXPECT_TRUE(search_.Finished());
  EXPECT_EQ(LastAlert(), "No more instances of 'needle' found.");
  // The window of the last hit was closed; every earlier one when the search moved on.
  EXPECT_EQ(display_.closed.size(), 6u);
  EXPECT_EQ(search_.LastHit(), nullptr);
  // Finished: nothing more until the text or the position is set again.
  EXPECT_EQ(search_.Next(), FindResult::NotFound);
  EXPECT_EQ(display_.hits.size(), 6u);
}

// Each case sets a different reference and compares only the first few hits. From Zulu's message
// 2, for instance, the hit at index 1 is already behind, so Beta comes first, and In follows Gamma
// when the walk wraps.
TEST_F(FindSearchTest, StartPositionsFollowTheWindowKind) {
  MakeTree();
  Toc* zulu = FindMailbox(dir_, "Zulu", false);
  ASSERT_NE(zulu, nullptr);
  struct Case {
    const char* name;
    Toc* mailbox;
    Summary* summary;
    std::vector<std::string> firstHits;
  };
  const Case cases[] = {
      {"mailbox window: its first message", zulu, nullptr, {"Zulu:1", "Beta:1", "Gamma:1", "In:1"}},
      {"message window: that message from offset 0", nullptr, zulu->summaries[2], {"Beta:1", "Gamma:1", "In:1"}},
      {"message window on a hit", nullptr, zulu->summaries[1], {"Zulu:1", "Beta:1"}},
      {"no window: In", nullptr, nullptr, {"In:1", "Trash:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.hits.clear();
    display_.reference = {c.mailbox, c.summary};
    // Each case ends with "needle" as its text, so setting it again would be no change and the old
    // walk would go on. The longer text in between makes both calls a change.
    search_.SetSearchText(std::string("needle") + c.name);  // a change: starts afresh
    search_.SetSearchText("needle");
    for (size_t i = 0; i < c.firstHits.size(); ++i) EXPECT_EQ(search_.Next(), FindResult::Found);
    EXPECT_EQ(HitPlaces(), c.firstHits);
  }
}

TEST_F(FindSearchTest, TheWalkWrapsFromTheFolderToTheStartMailbox) {
  MakeTree();
  Toc* beta = FindMailbox(dir_ + "DEEP.FOL/", "Beta", false);
  ASSERT_NE(beta, nullptr);
  display_.reference.mailbox = beta;
  search_.SetSearchText("needle");
  // Beta is in the folder at the end of the tree, so after Gamma the walk has to wrap to In. The
  // six places cover each hit once, and a seventh Next must find nothing instead of showing Beta
  // again.
  std::vector<std::string> expected = {"Beta:1", "Gamma:1", "In:1", "Trash:1", "Alpha:1", "Zulu:1"};
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(search_.Next(), FindResult::Found) << i;
  EXPECT_EQ(HitPlaces(), expected);
  EXPECT_EQ(search_.Next(), FindResult::NotFound);
  EXPECT_EQ(LastAlert(), "No more instances of 'needle' found.");
}

TEST_F(FindSearchTest, NextFindsTheSecondOccurrenceInTheSameMessageThenMovesOn) {
  RegisterSystemMailboxes();
  WriteFile("IN.MBX", Mbox({"one needle and another needle\r\n", "needle\r\n"}));
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Next(), FindResult::Found);
  ASSERT_EQ(search_.Next(), FindResult::Found);
  ASSERT_EQ(search_.Next(), FindResult::Found);
  ASSERT_EQ(display_.hits.size(), 3u);
  EXPECT_EQ(Where(display_.hits[0]), "In:0");
  EXPECT_EQ(Where(display_.hits[1]), "In:0");
  EXPECT_GT(display_.hits[1].start, display_.hits[0].start);
  EXPECT_EQ(display_.hits[1].end - display_.hits[1].start, 6);
  EXPECT_EQ(Where(display_.hits[2]), "In:1");
  // The selection is where the text stands in the message as shown (each
  // CR LF one line end).
  Toc* in = FindMailbox(dir_, "In", false);
  std::string shown = ReadWholeFile(in->mailboxPath).substr(static_cast<size_t>(in->summaries[0]->offset));
  shown = shown.substr(shown.find('\n') + 1);
  for (size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
  EXPECT_EQ(shown.substr(static_cast<size_t>(display_.hits[1].start), 6), "needle");
  EXPECT_EQ(shown.find("needle", static_cast<size_t>(display_.hits[0].start) + 1),
            static_cast<size_t>(display_.hits[1].start));
}

// A text with a line break (from Enter Selection) matches the line end the
// window shows, whatever the stored one, and is selected where it is shown.
TEST_F(FindSearchTest, ATextWithALineBreakIsFoundAcrossTheLineEnd) {
  RegisterSystemMailboxes();
  WriteFile("IN.MBX", Mbox({"hay\r\n", "the Needle\r\nis here\r\n", "caf\xC3\xA9 needle\r\nis there\r\n"}));
  for (const char* text : {"needle\r\nis", "needle\nis"}) {
    display_.hits.clear();
    search_.SetSearchText(text);
    search_.RequestReset();
    ASSERT_EQ(search_.Next(), FindResult::Found) << text;
    ASSERT_EQ(search_.Next(), FindResult::Found) << text;
    ASSERT_EQ(display_.hits.size(), 2u);
    EXPECT_EQ(Where(display_.hits[0]), "In:1");
    EXPECT_EQ(display_.hits[0].start, static_cast<int64_t>(std::string("From: a@example.org\nSubject: plain\n\nthe ").size()));
    EXPECT_EQ(display_.hits[0].end - display_.hits[0].start, 9);
    EXPECT_EQ(Where(display_.hits[1]), "In:2");
  }
}

TEST_F(FindSearchTest, AMessageDeletedBetweenTwoNextsKeepsThePlace) {
  MakeTree();
  Toc* alpha = FindMailbox(dir_, "Alpha", false);
  ASSERT_NE(alpha, nullptr);
  // The appended message gets index 3, so Alpha now holds hits at 1 and 3.
  AppendMessage(alpha, "Subject: x\r\n\r\nneedle again\r\n", 0);
  display_.reference.mailbox = alpha;
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Alpha:1");
  // The message before the hit goes to the Trash through the store.
  StoreHooks().messageGone = [](Toc* toc, Summary* summary, int position) {
    FindMessageGoneAt(toc, summary, position);
  };
  // The selection is cleared so that just the message passed to TransferMessages leaves, as the
  // result of 1 confirms.
  for (Summary* s : alpha->summaries) s->selected = false;
  ASSERT_EQ(TransferMessages(alpha, kTransferMove, alpha->summaries[0], dir_, "Trash"), 1);
  // The hit stood at index 1. One message before it left, so the place has to drop to 0, or the
  // next search would begin one message too late.
  EXPECT_EQ(search_.Current().index, 0);
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Alpha:2");  // the appended one, now at index 2
  // The last hit itself leaves: Find forgets it.
  ASSERT_EQ(TransferMessages(alpha, kTransferMove, alpha->summaries[2], dir_, "Trash"), 1);
  EXPECT_EQ(search_.LastHit(), nullptr);
  // The hook is shared by the whole program, so it is taken out before the next test.
  StoreHooks().messageGone = nullptr;
}

TEST_F(FindSearchTest, NextMailboxAndNextMessageSkipTheRest) {
  MakeTree();
  AppendMessage(FindMailbox(dir_, "Trash", false), "Subject: x\r\n\r\nneedle, needle\r\n", 0);
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "In:1");
  // The rest of In is passed over: the first hit of Trash.
  ASSERT_EQ(search_.NextMailboxCommand(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Trash:1");
  // Next Message goes on with Trash's later messages (the appended one,
  // not the second "needle" of the message shown).
  ASSERT_EQ(search_.NextMessageCommand(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Trash:3");
  EXPECT_EQ(display_.hits.back().start, static_cast<int64_t>(std::string("Subject: x\n\n").size()));
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Trash:3");  // its second occurrence
  ASSERT_EQ(search_.NextMailboxCommand(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Alpha:1");
}

TEST_F(FindSearchTest, EmptyingTheTrashMovesThePlaceBack) {
  MakeTree();
  // Emptying the Trash has to report the messages that leave just as a transfer does. Without the
  // hook the search would keep a place in messages that are gone.
  StoreHooks().messageGone = [](Toc* toc, Summary* summary, int position) {
    FindMessageGoneAt(toc, summary, position);
  };
  Toc* trash = FindMailbox(dir_, "Trash", false);
  display_.reference.mailbox = trash;
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Trash:1");
  // The 1 is not a count of messages, as the Trash held three.
  ASSERT_EQ(EmptyTrash(), 1);
  // The current place falls from 1 to 0 as the messages leave. The start was at 0 already and must
  // not go below it.
  EXPECT_EQ(search_.Current().index, 0);
  EXPECT_EQ(search_.Start().index, 0);
  EXPECT_EQ(search_.LastHit(), nullptr);
  // Nothing is left in Trash, so the search goes on to Alpha instead of ending.
  ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "Alpha:1");
  StoreHooks().messageGone = nullptr;
}

// Runs one message through combinations of the two options. "Meeting" stands only in the body and
// "BUDGET" only in the subject, so a summaries-only search must miss the first and find the
// second.
TEST_F(FindSearchTest, MatchCaseAndSummariesOnly) {
  RegisterSystemMailboxes();
  WriteFile("IN.MBX", Message("Carol <carol@example.org>", "Quarterly BUDGET", "the Meeting moved\r\n"));
  struct Case {
    const char* text;
    bool matchCase, summariesOnly, found;
  };
  const Case cases[] = {
      {"meeting", false, false, true},   {"meeting", true, false, false}, {"Meeting", true, false, true},
      {"budget", false, true, true},     {"budget", true, true, false},   {"BUDGET", true, true, true},
      {"carol", false, true, true},      {"meeting", false, true, false},  // body only: not in the summary
      {"MEETING", false, false, true},   {"nothing", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.matchCase ? " match case" : "") + (c.summariesOnly ? " summaries" : ""));
    display_.hits.clear();
    ui().alerts.clear();
    search_.matchCase = c.matchCase;
    search_.summariesOnly = c.summariesOnly;
    search_.SetSearchText(c.text);
    // The first two rows both search for "meeting" and differ only in matchCase. Setting an equal
    // text is no change, so the reset is what makes each row start over.
    search_.RequestReset();
    EXPECT_EQ(search_.Next() == FindResult::Found, c.found);
    EXPECT_EQ(display_.hits.size(), c.found ? 1u : 0u);
    if (!c.found) {
      // With no hit shown before, the alert says the text was not found. The "No more instances"
      // wording belongs to a search that has already shown one.
      EXPECT_EQ(LastAlert(), "'" + std::string(c.text) + "' not found.");
    } else if (c.summariesOnly) {
      EXPECT_EQ(display_.hits[0].end, display_.hits[0].start);  // no selection
    }
  }
}

TEST_F(FindSearchTest, FindAtTheLastHitLooksInThatMessageOnly) {
  RegisterSystemMailboxes();
  // The second message holds the word too, so a Find that went on would show In:1 and fail the
  // test.
  WriteFile("IN.MBX", Mbox({"needle\r\n", "needle\r\n"}));
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Find(), FindResult::Found);
  Toc* in = FindMailbox(dir_, "In", false);
  display_.reference.summary = in->summaries[0];  // the hit's window is in front
  // The only occurrence was shown: Find starts that message again at its
  // beginning instead of going on.
  ASSERT_EQ(search_.Find(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "In:0");
  EXPECT_EQ(display_.hits.back().start, display_.hits.front().start);
}

TEST_F(FindSearchTest, ADamagedTocIsRebuiltAndNoMessageChanges) {
  MakeTree();
  const std::string before = ReadFile("ALPHA.MBX");
  ASSERT_NE(FindMailbox(dir_, "Alpha", false), nullptr);  // writes its TOC
  // The TOCs in memory are dropped so that the next use of Alpha has to read the file damaged
  // below.
  DestroyAllTocs();
  const std::string toc = ReadFile("ALPHA.toc");
  WriteFile("ALPHA.toc", toc.substr(0, toc.size() - 5));  // a record cut short
  // Ten answers are queued so that the test does not depend on how many times the question is
  // asked.
  ui().answers.assign(10, 2);  // "Please do" rebuild
  display_.reference.mailbox = nullptr;
  search_.SetSearchText("needle");
  std::vector<std::string> places;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(HitPlaces(), (std::vector<std::string>{"In:1", "Trash:1", "Alpha:1"}));
  // A rebuild may write a new TOC, but the mailbox file must stay the same byte for byte.
  EXPECT_EQ(ReadFile("ALPHA.MBX"), before);
}

TEST_F(FindSearchTest, ADamagedTocThatIsNotRebuiltIsSkipped) {
  MakeTree();
  ASSERT_NE(FindMailbox(dir_, "Alpha", false), nullptr);
  DestroyAllTocs();
  const std::string toc = ReadFile("ALPHA.toc");
  WriteFile("ALPHA.toc", toc.substr(0, toc.size() - 5));
  ui().answers.assign(10, 1);  // Cancel: no rebuild
  search_.SetSearchText("needle");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(search_.Next(), FindResult::Found);
  // Alpha drops out and Zulu supplies the third hit, so one unusable mailbox does not end the
  // walk.
  EXPECT_EQ(HitPlaces(), (std::vector<std::string>{"In:1", "Trash:1", "Zulu:1"}));
}

// A description file that lists a mailbox twice (edited by hand, or left so
// by an older version) must not lead the walk round in a circle.
TEST_F(FindSearchTest, AMailboxListedTwiceIsSearchedOnceAndTheSearchEnds) {
  RegisterSystemMailboxes();
  const std::string hay = Mbox({"hay\r\n", "a needle here\r\n"});
  MakeMailbox("Alpha", "ALPHA.MBX", hay);
  AddEntry(dir_, "Alpha", kEntryMailbox, true, "ALPHA.MBX");
  MakeMailbox("Zulu", "ZULU.MBX", hay);
  // Escape after about two seconds ends a search that never would.
  display_.escapeAfterLooks = 50;
  search_.SetSearchText("needle");
  EXPECT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(search_.Next(), FindResult::NotFound);
  EXPECT_EQ(HitPlaces(), (std::vector<std::string>{"Alpha:1", "Zulu:1"}));
  EXPECT_EQ(LastAlert(), "No more instances of 'needle' found.");
}

TEST_F(FindSearchTest, EscapeStopsTheSearchSilently) {
  RegisterSystemMailboxes();
  std::string many;
  for (int i = 0; i < 3000; ++i) many += Message("a@example.org", "s", "hay hay hay\r\n");
  WriteFile("IN.MBX", many + Message("a@example.org", "s", "needle\r\n"));
  display_.escapeAfterLooks = 0;
  search_.SetSearchText("nothing like it");
  // A look at every message, however fast the machine searches.
  search_.escapeInterval = std::chrono::milliseconds(0);
  search_.SetSearchText("hay\r\nnothing");
  EXPECT_EQ(search_.NextMessageCommand(), FindResult::Stopped);
  EXPECT_TRUE(ui().alerts.empty());
  EXPECT_TRUE(display_.hits.empty());
}

TEST_F(FindSearchTest, TheSearchTextGreysAndEnablesTheCommands) {
  search_.SetSearchText("x");
  search_.SetSearchText("");
  search_.SetSearchText("y");
  // The display hears of each step from empty to filled and back, in that order.
  EXPECT_EQ(display_.usable, (std::vector<bool>{true, false, true}));
}

TEST_F(FindSearchTest, RenamedMailboxKeepsThePlace) {
  MakeTree();
  Toc* zulu = FindMailbox(dir_, "Zulu", false);
  display_.reference.mailbox = zulu;
  search_.SetSearchText("needle");
  ASSERT_EQ(search_.Next(), FindResult::Found);
  // Start and current place are both in Zulu here, and both hold the mailbox by name, so both have
  // to take the new one.
  FindMailboxNewName(zulu, "Yankee");
  EXPECT_EQ(search_.Current().name, "Yankee");
  EXPECT_EQ(search_.Start().name, "Yankee");
}

// Mail that is not plain ASCII is passed over unread only where its shown
// form cannot hold the text: every hit Find shows is the one the window's
// own comparison of the whole shown text finds, message by message.
TEST_F(FindSearchTest, MailThatIsNotPlainShowsTheHitsOfItsWholeShownText) {
  RegisterSystemMailboxes();
  auto raw = [](const std::string& header, const std::string& body) {
    return Separator(1994, 3, 1) + "From: s@example.org\r\nMIME-Version: 1.0\r\n" + header + "\r\n\r\n" + body;
  };
  const std::string utf8 = "Subject: u\r\nContent-Type: text/plain; charset=utf-8";
  const std::string latin1 = "Subject: l\r\nContent-Type: text/plain; charset=iso-8859-1";
  WriteFile("IN.MBX",
            raw(utf8, "hay and kelvin\r\n") +
                raw(utf8, "The \xE2\x84\xAA" "elvin scale\r\n") +       // Kelvin sign
                raw(utf8, "a \xC5\xBF" "tar, and \xC3\xA9toile\r\n") +  // long s
                raw(latin1, "Stra\xDF" "e in K\xF6ln, 5 \xB5m\r\n") +      // stored as Latin-1
                raw(utf8, "Stra\xC3\x9F" "e STRASSE \xC3\x89" "cole\r\n") +
                raw("Subject: =?utf-8?q?kel?=\r\n =?utf-8?q?vin?=\r\nContent-Type: text/plain", "star\r\n") +
                raw("Subject: j\r\nContent-Type: text/plain; charset=ISO-2022-JP", "\x1B$BF|\x1B(Bke\x1B(Blvin\r\n") +
                raw("Subject: k\r\nContent-Type: text/plain; charset=koi8-r", "\xEB\xC5\xCC\xD8\xD7\xC9\xCE\r\n") +
                raw(utf8, "\xC4\xB0stanbul \xC4\xB1stanbul \xCE\x9A\xCE\x95\xCE\x9B\r\n") +
                raw(utf8, "\xEF\xBD\x8B\xEF\xBD\x85\xEF\xBD\x8C kelvin STAR\r\n") +
                raw("Subject: w\r\nContent-Type: text/plain; charset=windows-1252", "\x80 \x8A" "tar \x9F\r\n"));
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), 11u);
  const char* const texts[] = {
      "kelvin", "KELVIN", "Kelvin", "star", "STAR", "istanbul", "ISTANBUL", "strasse", "k", "s", "cole", "5 ", "tar",
      "in K", "lvin",
      // Beyond ASCII: accents, sharp s, the Kelvin sign, Turkish i, micro
      // and mu, Greek and Cyrillic capitals, full-width letters.
      "\xC3\xA9" "cole", "\xC3\x89" "COLE", "stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E", "K\xC3\x96LN", "k\xC3\xB6ln",
      "\xE2\x84\xAA" "elvin", "\xC3\xB6", "\xC4\xB0stanbul", "\xC4\xB1stanbul", "\xC2\xB5m", "\xCE\xBC" "m",
      "\xCE\x9A\xCE\x95", "\xCE\xBA\xCE\xB5\xCE\xBB", "\xD0\xBA\xD0\xB5\xD0\xBB", "\xEF\xBC\xAB", "\xC5\xBF" "tar",
      "\xE2\x82\xAC", "\xC5\xA0" "tar", "\xC5\xB8", "\xE6\x97\xA5"};
  for (const char* text : texts)
    for (bool matchCase : {false, true}) {
      const QString pattern = matchCase ? QString(text) : QString(text).toCaseFolded();
      std::vector<std::string> expected;
      for (size_t i = 0; i < in->summaries.size(); ++i) {
        Summary* summary = in->summaries[i];
        std::optional<std::string> whole = ReadMessageText(summary, 1);
        ASSERT_TRUE(whole);
        const ShownForm form = ShownFormOf(*whole, summary->flowedText, true);
        const QString shown = ShowStoredText(WithShownHeaderLines(summary, *whole, -1), form).text;
        for (qsizetype at = shown.indexOf(pattern, 0, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive); at >= 0;
             at = shown.indexOf(pattern, at + 1, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive))
          expected.push_back(std::to_string(i) + "@" + std::to_string(at) + "-" + std::to_string(at + pattern.size()));
      }
      display_.hits.clear();
      search_.matchCase = matchCase;
      search_.SetSearchText(text);
      search_.RequestReset();
      for (int guard = 0; guard < 100 && search_.Next() == FindResult::Found;) ++guard;
      std::vector<std::string> found;
      for (const auto& hit : display_.hits)
        found.push_back(std::to_string(hit.index) + "@" + std::to_string(hit.start) + "-" + std::to_string(hit.end));
      EXPECT_EQ(found, expected) << text << (matchCase ? " (Match Case)" : "");
    }
}

// ---- Find All -----------------------------------------------------------------

class FindAllTest : public FindSearchTest {
 protected:
  // Every hit Next shows from a fresh start, until the search ends.
  std::vector<std::string> HitsOfNext() {
    display_.hits.clear();
    search_.RequestReset();
    for (int guard = 0; guard < 200 && search_.Next() == FindResult::Found;) ++guard;
    std::vector<std::string> hits;
    for (const auto& hit : display_.hits)
      hits.push_back(Where(hit) + "@" + std::to_string(hit.start) + "-" + std::to_string(hit.end));
    display_.hits.clear();
    display_.closed.clear();
    ui().alerts.clear();
    return hits;
  }
  // Find All's hits in the same form, and their lines.
  std::vector<std::string> HitsOfFindAll(std::vector<std::string>* lines = nullptr, FindResult* result = nullptr) {
    std::vector<std::string> hits;
    FindResult ended = search_.FindAll([&](const FindHit& hit) {
      Toc* toc = FindMailbox(hit.folder, hit.name, false);
      int index = -1;
      for (size_t i = 0; toc && i < toc->summaries.size(); ++i)
        if (toc->summaries[i]->offset == hit.messageOffset) index = static_cast<int>(i);
      hits.push_back(hit.name + ":" + std::to_string(index) + "@" + std::to_string(hit.start) + "-" +
                     std::to_string(hit.end));
      if (lines) lines->push_back(hit.line);
      return true;
    });
    if (result) *result = ended;
    return hits;
  }
};

TEST_F(FindAllTest, ListsWhatNextWouldShowWithTheLinesAndOpensNothing) {
  MakeTree();
  MakeMailbox("Many", "MANY.MBX", Mbox({"needle one\r\nand a needle two, then needle three\r\n"}));
  search_.SetSearchText("needle");
  const std::vector<std::string> expected = HitsOfNext();
  ASSERT_EQ(expected.size(), 9u);  // six mailboxes with one, Many with three
  std::vector<std::string> lines;
  FindResult result;
  EXPECT_EQ(HitsOfFindAll(&lines, &result), expected);
  EXPECT_EQ(result, FindResult::Found);
  EXPECT_EQ(lines[0], "a needle here");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "and a needle two, then needle three"), 2);
  // No window opened or closed, nothing told at the end.
  EXPECT_TRUE(display_.hits.empty());
  EXPECT_TRUE(display_.closed.empty());
  EXPECT_TRUE(ui().alerts.empty()) << LastAlert();
  // Next starts afresh afterwards.
  EXPECT_EQ(search_.Next(), FindResult::Found);
  EXPECT_EQ(Where(display_.hits.back()), "In:1");
}

TEST_F(FindAllTest, FindsMailThatIsNotPlainAsFindDoesAndTheSummaryFieldIsTheLine) {
  RegisterSystemMailboxes();
  auto raw = [](const std::string& subject, const std::string& charset, const std::string& body) {
    return Separator(1994, 3, 1) + "From: s@example.org\r\nMIME-Version: 1.0\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=" + charset + "\r\n\r\n" + body;
  };
  WriteFile("IN.MBX", raw("u", "utf-8", "Stra\xC3\x9F" "e STRASSE \xC3\x89" "cole\r\n") +
                          raw("l", "iso-8859-1", "Stra\xDF" "e in K\xF6ln\r\n") +
                          raw("Strasse news", "us-ascii", "nothing\r\n"));
  for (const char* text : {"strasse", "stra\xC3\x9F" "e", "\xC3\xA9" "cole", "k\xC3\xB6ln"}) {
    search_.SetSearchText(text);
    EXPECT_EQ(HitsOfFindAll(), HitsOfNext()) << text;
  }
  std::vector<std::string> lines;
  search_.SetSearchText("k\xC3\xB6ln");
  HitsOfFindAll(&lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Stra\xC3\x9F" "e in K\xC3\xB6ln"}));
  search_.summariesOnly = true;
  search_.SetSearchText("news");
  lines.clear();
  HitsOfFindAll(&lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"Strasse news"}));
}

TEST_F(FindAllTest, EscapeOrTheReceiverStopsItWithTheHitsSoFar) {
  MakeTree();
  search_.SetSearchText("needle");
  search_.escapeInterval = std::chrono::milliseconds(0);
  display_.escapeAfterLooks = 0;
  FindResult result;
  HitsOfFindAll(nullptr, &result);
  EXPECT_EQ(result, FindResult::Stopped);
  EXPECT_TRUE(ui().alerts.empty());
  display_.escapeAfterLooks = -1;
  int taken = 0;
  EXPECT_EQ(search_.FindAll([&](const FindHit&) { return ++taken < 2; }), FindResult::Stopped);
  EXPECT_EQ(taken, 2);
}

TEST_F(FindAllTest, AHitOpensWhereItIsUnlessItsMessageMoved) {
  MakeTree();
  search_.SetSearchText("needle");
  std::vector<FindHit> hits;
  search_.FindAll([&](const FindHit& hit) {
    hits.push_back(hit);
    return true;
  });
  ASSERT_GE(hits.size(), 3u);
  EXPECT_TRUE(search_.OpenHit(hits[2]));
  ASSERT_EQ(display_.hits.size(), 1u);
  EXPECT_EQ(Where(display_.hits[0]), "Alpha:1");
  EXPECT_EQ(display_.hits[0].start, hits[2].start);
  EXPECT_EQ(display_.hits[0].end, hits[2].end);
  EXPECT_GT(hits[2].end, hits[2].start);
  // The message leaves Alpha: its row can no longer open it.
  Toc* alpha = FindMailbox(dir_, "Alpha", false);
  ASSERT_NE(alpha, nullptr);
  alpha->summaries[1]->selected = true;
  ASSERT_EQ(TransferMessages(alpha, kTransferMove, nullptr, dir_, "Zulu"), 1);
  EXPECT_FALSE(search_.OpenHit(hits[2]));
  EXPECT_EQ(display_.hits.size(), 1u);
}

// ---- the block scan ----------------------------------------------------------

class FindScanTest : public StoreTest {};

TEST_F(FindScanTest, NamesTheMessagesHoldingTheTextInAnySortOrderAndAcrossBlocks) {
  RegisterSystemMailboxes();
  std::string big(3 << 20, 'x');
  // Puts a line break at every 80th byte to give lines of ordinary length. The bound keeps both
  // characters inside the text, so its size stays 3 MB.
  for (size_t i = 80; i + 1 < big.size(); i += 80) big.replace(i, 2, "\r\n");
  big += "\r\n";
  // The word straddles the first 1 MB block's end, counted from the file's start.
  std::string first = Message("a@example.org", "one", "short\r\n");
  std::string second = Message("b@example.org", "two", big);
  // Here big.size() cancels the body out of second.size(), leaving the header's length. The word
  // then begins at file position 1048573, three letters before the block ends at 1048576, with the
  // other three in the next block.
  size_t boundary = (1u << 20) - first.size() - (second.size() - big.size()) - 3;
  // Six characters replace six, so the message offsets computed below still hold.
  second.replace(second.size() - big.size() + boundary, 6, "NeEdLe");
  std::string third = Message("c@example.org", "three", "no\r\n");
  // This text has no line break after it, so the match lies at the very end of the file.
  std::string fourth = Message("d@example.org", "four", "needle at the end");
  WriteFile("IN.MBX", first + second + third + fourth);
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), 4u);
  // The TOC now lists the fourth message first, yet the results below are still expected in file
  // order.
  std::swap(in->summaries[0], in->summaries[3]);  // a TOC sorted otherwise than the file
  const int32_t secondOffset = static_cast<int32_t>(first.size());
  const int32_t fourthOffset = static_cast<int32_t>(first.size() + second.size() + third.size());
  bool ok = false;
  EXPECT_EQ(MessagesContaining(*in, "needle", false, &ok), (std::vector<int32_t>{secondOffset, fourthOffset}));
  EXPECT_TRUE(ok);
  // With case matched, each spelling names just its own message: "needle" the fourth, "NeEdLe" the
  // second.
  EXPECT_EQ(MessagesContaining(*in, "needle", true), (std::vector<int32_t>{fourthOffset}));
  EXPECT_EQ(MessagesContaining(*in, "NeEdLe", true), (std::vector<int32_t>{secondOffset}));
  EXPECT_TRUE(MessagesContaining(*in, "absent", false).empty());
}

// Messages that may show other text than their bytes hold are always
// searched; plain ASCII mail only where its bytes hold the text.
TEST_F(FindScanTest, NamesEveryMessageThatIsNotPlainAscii) {
  RegisterSystemMailboxes();
  struct Case {
    const char* name;
    std::string body;
    std::string subject;
    bool listed;  // for the text "needle"
  } const cases[] = {
      {"plain without the text", "hay\r\n", "plain", false},
      {"plain with the text", "a Needle\r\n", "plain", true},
      {"a byte above ASCII", "caf\xE9\r\n", "plain", true},
      {"UTF-8", "caf\xC3\xA9\r\n", "plain", true},
      {"ESC of ISO-2022 text", "\x1B$BF|\x1B(B\r\n", "plain", true},
      {"an encoded word", "hay\r\n", "=?utf-8?q?x?=", true},
      {"flowed text", "hay\r\n", "x\r\nContent-Type: text/plain; Format=Flowed", true},
      {"an equals sign alone", "a = b, c=d\r\n", "plain", false},
  };
  std::string mailbox;
  std::vector<int32_t> offsets;
  for (const auto& c : cases) {
    offsets.push_back(static_cast<int32_t>(mailbox.size()));
    mailbox += Message("a@example.org", c.subject, c.body);
  }
  // An encoded word across the end of the first 1 MB block.
  std::string big(2 << 20, 'x');
  for (size_t i = 80; i + 1 < big.size(); i += 80) big.replace(i, 2, "\r\n");
  std::string last = Message("b@example.org", "big", big);
  size_t at = (1u << 20) - mailbox.size() - 1;
  last.replace(at, 2, "=?");
  WriteFile("IN.MBX", mailbox + last);
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  for (bool matchCase : {false, true}) {
    std::vector<int32_t> listed = MessagesToSearch(*in, matchCase ? "Needle" : "needle", matchCase, true);
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(std::binary_search(listed.begin(), listed.end(), offsets[i]), cases[i].listed)
          << cases[i].name << (matchCase ? " (Match Case)" : "");
    EXPECT_TRUE(std::binary_search(listed.begin(), listed.end(), static_cast<int32_t>(mailbox.size())));
  }
  // Without a text (one no plain mail can show): the others alone.
  std::vector<int32_t> others = MessagesToSearch(*in, "", false, true);
  EXPECT_EQ(others.size(), 6u);
}

// Letters alike without case, other bytes with the case bit apart are not.
TEST_F(FindScanTest, FoldsOnlyTheLettersAToZ) {
  RegisterSystemMailboxes();
  WriteFile("IN.MBX", Message("a@example.org", "one", "abz 09 `{ \xe9\xff\r\n") +
                          Message("b@example.org", "two", "ABZ 09 @[ \xc9\xdf\r\n"));
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  const int32_t second = static_cast<int32_t>(in->summaries[1]->offset);
  EXPECT_EQ(MessagesContaining(*in, "ABZ 09", false), (std::vector<int32_t>{0, second}));
  EXPECT_EQ(MessagesContaining(*in, "abz 09 @[", false), (std::vector<int32_t>{second}));
  EXPECT_EQ(MessagesContaining(*in, "\xe9", false), (std::vector<int32_t>{0}));
}

// Whether a text is plain ASCII mail, against the rule written out byte by
// byte, for every length of texts whose marks lie at every distance from
// the scan's 16-byte steps.
TEST(FindPlainTest, PlainAsciiMailByTheRule) {
  auto lowered = [](std::string_view text) {
    std::string low(text);
    for (char& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return low;
  };
  auto plainByRule = [&](std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x80 || byte == 0x1B) return false;
      if (byte != '=') continue;
      if (i + 1 < text.size() && text[i + 1] == '?') return false;
      size_t next = i + 1;
      while (next < text.size() && (text[next] == '"' || text[next] == ' ' || text[next] == '\t')) ++next;
      if (lowered(text.substr(next, 6)) == "flowed") return false;
    }
    return true;
  };
  const std::string filler = "Subject: plain words, a = b; c=d \"x\"\r\n";
  const std::string marks[] = {"\xE9", "\xC3\xA9", "\x1B$B", "=?utf-8?q?x?=", "format=flowed", "Format= \"FLOWED\"",
                               "=\t\tflowe", "= =?", "=", "\x7F~"};
  for (const std::string& mark : marks)
    for (size_t at = 0; at < 70; ++at) {
      std::string text = (filler + filler).substr(0, at) + mark + filler;
      for (size_t length = 0; length <= text.size(); ++length) {
        const std::string cut = text.substr(0, length);
        ASSERT_EQ(IsPlainAsciiMail(cut), plainByRule(cut)) << "'" << cut << "'";
      }
    }
}

// One mailbox file, a block boundary inside each message: the text or a
// mark at every distance from it that matters is still seen, once.
TEST_F(FindScanTest, SeesTextAndMarksAtEveryBlockBoundary) {
  RegisterSystemMailboxes();
  constexpr size_t kBlock = 1 << 20;
  // Fills with lines of x up to `size` bytes.
  auto fillTo = [](std::string& file, size_t size) {
    while (file.size() + 2 <= size) file += std::string(std::min<size_t>(78, size - file.size() - 2), 'x') + "\r\n";
    file.append(size - file.size(), 'x');
  };
  struct Case {
    const char* what;
    size_t before;  // bytes of it before the boundary
    bool listed;
  } const cases[] = {
      {"NeEdLe", 0, true},  {"NeEdLe", 1, true},      {"NeEdLe", 3, true},       {"NeEdLe", 5, true},
      {"NeEdLe", 6, true},  {"NeEdLe", 8, true},      {"NeEdLe", 9, true},       {"nothing", 3, false},
      {"=?", 1, true},      {"format=flowed", 9, true}, {"caf\xC3\xA9", 4, true}, {"NEEDL", 2, false},
  };
  std::string file;
  std::vector<int32_t> starts;
  for (size_t n = 0; n < std::size(cases); ++n) {
    starts.push_back(static_cast<int32_t>(file.size()));
    file += Message("a@example.org", "part " + std::to_string(n), "");
    fillTo(file, (n + 1) * kBlock - cases[n].before);
    file += cases[n].what;
    fillTo(file, (n + 1) * kBlock + kBlock / 2);
    file += "\r\n";
  }
  WriteFile("IN.MBX", file);
  Toc* in = FindMailbox(dir_, "In", false);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->summaries.size(), std::size(cases));
  const std::vector<int32_t> listed = MessagesToSearch(*in, "needle", false, true);
  for (size_t n = 0; n < std::size(cases); ++n)
    EXPECT_EQ(std::binary_search(listed.begin(), listed.end(), starts[n]), cases[n].listed)
        << cases[n].what << " " << cases[n].before << " bytes before the boundary";
  EXPECT_TRUE(MessagesToSearch(*in, "needle", true, false).empty());
}

// Line breaks are kept as they came, either \r\n or \n. A break at the end opens one more, empty
// line, which is marked as well, and empty text counts as one line.
TEST(QuotationTest, EveryLineGetsAMark) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {{"one", ">one"},
                        {"one\r\ntwo", ">one\r\n>two"},
                        {"one\ntwo\n", ">one\n>two\n>"},
                        {"", ">"}};
  for (const Case& c : cases) EXPECT_EQ(QuotedLines(c.text), c.quoted) << c.text;
}

}  // namespace
