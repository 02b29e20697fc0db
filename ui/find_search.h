#pragma once
// Find: the search text and where the search stands, the depth-first walk
// over the mailbox tree (in description-file order, wrapping at the end of
// the data directory to its first entry) and the Find, Next, Next Message
// and Next Mailbox commands. No windows here: what must be shown or asked of
// the windows goes through FindDisplay, the alerts, cursor and progress
// through the installed UserInterface. Find never changes a message's bytes.
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

class ByteSearcher;
class ShownLineReader;
struct Summary;
struct Toc;

// What the search needs from the windows (the Find window library implements
// it; tests record it).
class FindDisplay {
 public:
  virtual ~FindDisplay() = default;
  // Where the user is: the window the search starts from.
  struct Reference {
    Toc* mailbox = nullptr;       // a mailbox window's mailbox
    Summary* summary = nullptr;   // a message or composition window's message
  };
  virtual Reference CurrentReference() = 0;
  // Opens the message as a hit. With end > start, selects the characters
  // [start, end) of the text as the window shows it (message/shown_text.h;
  // for an outgoing message: counted from its body).
  virtual void ShowHit(Summary* summary, int64_t start, int64_t end) = 0;
  // Closes the window showing `summary`, if any.
  virtual void CloseWindowOf(Summary* summary) = 0;
  // Lets the windows live during a long search; true when the user pressed
  // Escape since the last call.
  virtual bool EscapePressed() = 0;
  // The search text became empty (false) or not (true): the commands that
  // need it are greyed or enabled.
  virtual void SearchTextUsable(bool usable) = 0;
};

// A place in the tree: a mailbox (its folder, ending in "/", and name) and a
// message index in it.
struct FindPlace {
  std::string folder;
  std::string name;
  int index = 0;
};

enum class FindResult { Found, NotFound, Stopped };

// One hit of Find All: where it is and what the result list shows of it.
struct FindHit {
  std::string folder;      // the mailbox's folder (ends in "/")
  std::string name;        // and name
  int32_t messageOffset = 0;  // the message's place in the mailbox file
  std::string sender, subject, dateText;
  // The hit in the text as the message window shows it (both 0 for a hit
  // in the summary or in an outgoing message's hidden header).
  int64_t start = 0, end = 0;
  // The line of the shown text that holds the hit (or the summary field),
  // at most kFindHitLineMax characters around it, as UTF-8.
  std::string line;
};
constexpr int kFindHitLineMax = 160;

class FindSearch {
 public:
  explicit FindSearch(FindDisplay& display);
  ~FindSearch();

  // The shared search text. A change sets reset pending; an empty text greys
  // the commands.
  void SetSearchText(const std::string& text);
  const std::string& SearchText() const { return text_; }
  // The next command starts afresh from the active window, even with the
  // same text (Enter Selection).
  void RequestReset() { resetPending_ = true; }
  // Options of the next commands (the Find window's boxes, or the switches).
  bool matchCase = false;
  bool summariesOnly = false;
  // How often a long search lets the windows live and looks for Escape.
  std::chrono::milliseconds escapeInterval{40};

  // The commands. Each returns what the final search gave (NotFound when it
  // only reported the end of the search or did nothing).
  FindResult Find();
  FindResult Next();
  FindResult NextMessageCommand();
  FindResult NextMailboxCommand();
  // Find All: every hit in one whole round of the tree from where the user
  // is, each handed to `hit` as soon as it is found (the windows live
  // meanwhile); `hit` returns false to stop the search. Opens no message,
  // closes none, and tells nothing at the end; the next command starts
  // afresh. Found when there was a hit, NotFound, or Stopped (Escape, or
  // `hit` said so: the hits until then were handed on).
  FindResult FindAll(const std::function<bool(const FindHit&)>& hit);
  // Opens a hit of Find All as Find shows one: false when its message is no
  // longer where it was (moved, deleted, the mailbox gone).
  bool OpenHit(const FindHit& hit);

  // A message left the mailbox (`position` = its index there before it
  // left), or with position -1 the whole mailbox went away.
  void MessageGone(const Toc& toc, const Summary* summary, int position);
  // The mailbox `folder` + `oldName` is called `newName` from now on.
  void MailboxRenamed(const std::string& folder, const std::string& oldName, const std::string& newName);

  // Where the search is (for tests and the windows).
  const FindPlace& Current() const { return current_; }
  const FindPlace& Start() const { return start_; }
  int64_t Offset() const { return offset_; }
  bool Finished() const { return finished_; }
  bool ResetPending() const { return resetPending_; }
  const Summary* LastHit() const { return lastHit_; }

 private:
  enum class Mode { Once, Full };
  // Re-establishes the start position; true when `keep` and the reference
  // window shows the last hit.
  bool EstablishStart(bool keep);
  FindResult Search(Mode mode);
  // The search through one loaded mailbox from the current index. Found,
  // NotFound (the mailbox is done, or Once found nothing) or Stopped.
  FindResult SearchMailbox(Toc& toc, Mode mode, bool inStartMailbox);
  // Compares the summary or the message's text from the offset on and shows
  // a hit. `candidates`: the offsets of the only messages that can hold the
  // text (null: every message may).
  bool MessageHolds(Summary& summary, const std::vector<int32_t>* candidates);
  // Records the hit, sets where Next goes on, and has it shown.
  void ShowHit(Summary& summary, int64_t start, int64_t end, int64_t nextOffset);
  void AdvanceMessage();
  // The next mailbox of the walk; false when there is none (a description
  // file is missing). May set finished instead.
  bool AdvanceMailbox();
  bool InStartMailbox() const;
  void ForgetLastHitIfUnloaded();
  void CloseLastHit();
  // The offsets of the messages whose bytes hold the text (cached per
  // mailbox file and state of that file).
  const std::vector<int32_t>* CandidatesOf(const Toc& toc);

  // Find All's receiver while it runs: hits go there instead of being shown.
  const std::function<bool(const FindHit&)>* collect_ = nullptr;
  bool collectStopped_ = false;
  // The line that holds the hit being shown (set by MessageHolds for Find All).
  QString hitLine_;
  FindDisplay& display_;
  std::string text_;
  bool resetPending_ = true;
  bool foundAny_ = false;
  bool finished_ = false;
  FindPlace current_;
  FindPlace start_;
  Summary* lastHit_ = nullptr;
  int64_t offset_ = 0;
  // The search text as compared with what the window shows (case-folded
  // unless Match Case), and as compared with the bytes of plain ASCII mail
  // (empty when it is not ASCII, or holds a line break: such a text is
  // compared with the shown text of every message).
  void SetPattern();
  // False when mail that is not plain cannot show the text anywhere: its
  // shown form, as UTF-8, holds neither the ASCII text nor any of the
  // marks. Hits are then never looked for in it.
  bool MayShowText(std::string_view text, const ShownLineReader& reader) const;
  // A line reader for the charset, kept for the messages to come.
  const ShownLineReader& ReaderFor(const std::string& charset);
  QString pattern_;
  std::string patternBytes_;
  std::unique_ptr<ByteSearcher> patternSearcher_;  // for patternBytes_
  // The UTF-8 of characters one of which every shown hit holds beyond
  // patternBytes_ (none: no message is passed over for lack of them).
  std::vector<std::string> patternMarks_;
  struct CandidateCache {
    std::string mailboxPath;
    int64_t size = -1;
    int64_t modified = -1;
    QString pattern;
    bool matchCase = false;
    std::vector<int32_t> offsets;
  };
  std::vector<CandidateCache> candidates_;
  std::vector<std::pair<std::string, std::unique_ptr<ShownLineReader>>> readers_;
};
