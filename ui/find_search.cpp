#include "ui/find_search.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "app/alerts.h"
#include "app/files.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "message/shown_text.h"
#include "mailtext/byte_search.h"
#include "mailtext/display_text.h"
#include "mailtext/shown_lines.h"
#include "resources/string_ids.h"
#include "store/description.h"
#include "store/toc.h"
#include "ui/find_scan.h"

namespace {

// The walk never visits more entries than this in one step: a tree whose
// description files lead round in a circle ends it.
constexpr int kWalkLimit = 100000;

bool SameFolder(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Folder paths match in any letter case, mailbox names only exactly.
bool SamePlace(const FindPlace& a, const FindPlace& b) { return SameFolder(a.folder, b.folder) && a.name == b.name; }

bool IsInMailbox(const Toc& toc, const FindPlace& place) {
  return SameFolder(toc.folder, place.folder) && place.name == toc.name;
}

// Letters compared without their case are compared case-folded, as the
// toolkit folds them (é and É alike; ß only with ß and ẞ).
QString Compared(const QString& text, bool matchCase) { return matchCase ? text : text.toCaseFolded(); }

// Line ends as the window shows them: one "\n" for CR LF, CR or LF.
QString WithWindowLineEnds(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every character that the toolkit folds into another one, ordered by what
// it folds into. Made once: it takes a look at every code point.
struct Folding {
  char32_t folded;
  char32_t code;
};
const std::vector<Folding>& Foldings() {
  static const std::vector<Folding> foldings = [] {
    std::vector<Folding> found;
    for (char32_t code = 0; code <= QChar::LastValidCodePoint; ++code)
      if (!QChar::isSurrogate(code) && QChar::toCaseFolded(code) != code)
        found.push_back({QChar::toCaseFolded(code), code});
    std::stable_sort(found.begin(), found.end(),
                     [](const Folding& a, const Folding& b) { return a.folded < b.folded; });
    return found;
  }();
  return foldings;
}

std::string Utf8Of(char32_t code) { return QString::fromUcs4(&code, 1).toStdString(); }

// The UTF-8 of every character beyond ASCII that folds into ASCII (the
// Kelvin sign into k, the long s into s). Without them, a text shows an
// ASCII text without case only where its UTF-8 holds it so.
std::vector<std::string> CharactersFoldingIntoAscii() {
  std::vector<std::string> characters;
  for (const Folding& folding : Foldings())
    if (folding.folded < 0x80 && folding.code >= 0x80) characters.push_back(Utf8Of(folding.code));
  return characters;
}

// The UTF-8 of every character that compares as `code` without case, itself
// included.
std::vector<std::string> CharactersAlike(char32_t code) {
  const char32_t folded = QChar::toCaseFolded(code);
  std::vector<std::string> characters;
  if (QChar::toCaseFolded(folded) == folded) characters.push_back(Utf8Of(folded));
  const std::vector<Folding>& foldings = Foldings();
  auto from = std::lower_bound(foldings.begin(), foldings.end(), folded,
                               [](const Folding& folding, char32_t value) { return folding.folded < value; });
  for (; from != foldings.end() && from->folded == folded; ++from) characters.push_back(Utf8Of(from->code));
  return characters;
}

// Where byte `offset` of a plain text is shown: each CR LF is one character.
int64_t ShownPositionOfByte(std::string_view text, size_t offset) {
  int64_t pairs = 0;
  for (size_t at = text.find("\r\n"); at != std::string_view::npos && at + 1 < offset; at = text.find("\r\n", at + 2))
    ++pairs;
  return static_cast<int64_t>(offset) - pairs;
}

// The first byte of a plain text shown at `position` or later.
size_t ByteOfShownPosition(std::string_view text, int64_t position) {
  size_t offset = 0;
  for (int64_t shown = 0; offset < text.size() && shown < position; ++shown)
    offset += text.compare(offset, 2, "\r\n") == 0 ? 2 : 1;
  return offset;
}

}  // namespace

FindSearch::FindSearch(FindDisplay& display) : display_(display) {}

FindSearch::~FindSearch() = default;

void FindSearch::SetSearchText(const std::string& text) {
  // Setting the same text again keeps the position, so Next can go on from the last hit.
  if (text == text_) return;
  text_ = text;
  resetPending_ = true;
  display_.SearchTextUsable(!text_.empty());
}

bool FindSearch::InStartMailbox() const { return SamePlace(current_, start_); }

void FindSearch::ForgetLastHitIfUnloaded() {
  if (!lastHit_) return;
  // A mailbox unloaded since the hit took its summaries with it.
  for (const Toc* toc : OpenTocs)
    if (SummaryIndex(toc, lastHit_) >= 0) return;
  lastHit_ = nullptr;
}

void FindSearch::CloseLastHit() {
  if (!lastHit_) return;
  Summary* hit = lastHit_;
  // Cleared before the display is called, so code reached from the closing window already sees no
  // last hit.
  lastHit_ = nullptr;
  display_.CloseWindowOf(hit);
}

// After a reset both places are taken from the active window. Without one, current_ may move to
// another window while start_ stays, so the round still ends where it first began. On true the
// position and offset_ are untouched, and Find can continue inside the message.
bool FindSearch::EstablishStart(bool keep) {
  if (!keep || resetPending_) {
    current_ = FindPlace{};
    start_ = FindPlace{};
    offset_ = 0;
    lastHit_ = nullptr;
    resetPending_ = foundAny_ = false;
    candidates_.clear();
  }
  finished_ = false;
  FindDisplay::Reference reference = display_.CurrentReference();
  Toc* mailbox = reference.mailbox;
  if (reference.summary) {
    if (keep && reference.summary == lastHit_) return true;
    mailbox = reference.summary->toc;
  }
  if (mailbox) {
    current_.folder = mailbox->folder;
    current_.name = mailbox->name;
    current_.index = reference.summary ? std::max(0, SummaryIndex(mailbox, reference.summary)) : 0;
    offset_ = 0;
  } else {
    current_.folder = DataDir();
    current_.name = Text(kTextIn);
    current_.index = 0;
    offset_ = 0;
  }
  if (start_.folder.empty()) start_ = current_;
  return false;
}

const std::vector<int32_t>* FindSearch::CandidatesOf(const Toc& toc) {
  struct stat info;
  if (stat(toc.mailboxPath.c_str(), &info) != 0) return nullptr;
  const int64_t modified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  for (const CandidateCache& cache : candidates_)
    if (cache.mailboxPath == toc.mailboxPath && cache.size == info.st_size && cache.modified == modified &&
        cache.pattern == pattern_ && cache.matchCase == matchCase)
      return &cache.offsets;
  candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                   [&](const CandidateCache& cache) { return cache.mailboxPath == toc.mailboxPath; }),
                    candidates_.end());
  bool ok = true;
  // Plain mail shows an ASCII text only where its bytes hold it; any other
  // message may show any text.
  CandidateCache cache{toc.mailboxPath, info.st_size, modified, pattern_, matchCase,
                       MessagesToSearch(toc, patternBytes_, matchCase, true, &ok)};
  // An unreadable file gives no answer: every message is then read alone.
  if (!ok) return nullptr;
  candidates_.push_back(std::move(cache));
  return &candidates_.back().offsets;
}

void FindSearch::ShowHit(Summary& summary, int64_t start, int64_t end, int64_t nextOffset) {
  foundAny_ = true;
  offset_ = nextOffset;
  if (collect_) {
    FindHit hit;
    hit.folder = current_.folder;
    hit.name = current_.name;
    hit.messageOffset = summary.offset;
    hit.sender = summary.Sender();
    hit.subject = summary.Subject();
    hit.dateText = summary.DateText();
    hit.start = start;
    hit.end = end;
    hit.line = hitLine_.toStdString();
    if (!(*collect_)(hit)) collectStopped_ = true;
    return;
  }
  ProgressClose();
  lastHit_ = &summary;
  display_.ShowHit(&summary, start, end);
}

namespace {

// The line of `text` around [start, end), cut to kFindHitLineMax characters
// with the hit kept in view; line ends of either kind end it.
QString LineAround(const QString& text, qsizetype start, qsizetype end) {
  qsizetype from = start, to = std::max(start, end);
  while (from > 0 && text[from - 1] != QLatin1Char('\n') && text[from - 1] != QLatin1Char('\r')) --from;
  while (to < text.size() && text[to] != QLatin1Char('\n') && text[to] != QLatin1Char('\r')) ++to;
  if (to - from > kFindHitLineMax) {
    from = std::max(from, start - kFindHitLineMax / 3);
    to = std::min(to, from + kFindHitLineMax);
  }
  return text.mid(from, to - from).simplified();
}

}  // namespace

bool FindSearch::MessageHolds(Summary& summary, const std::vector<int32_t>* candidates) {
  if (summariesOnly) {
    // As the mailbox window shows the columns.
    for (const char* field : {summary.Subject(), summary.Sender(), summary.DateText()})
      if (Compared(TextFromStored(field), matchCase).contains(pattern_)) {
        hitLine_ = TextFromStored(field);
        ShowHit(summary, 0, 0, summary.length);
        return true;
      }
    return false;
  }
  // A message whose bytes cannot show the text is not read. Flowed parts
  // of a multipart message are known from the summary alone (their part
  // headers were not stored).
  if (candidates && offset_ == 0 && !summary.flowedText.flowed &&
      !std::binary_search(candidates->begin(), candidates->end(), summary.offset))
    return false;
  std::optional<std::string> whole = ReadMessageText(&summary, 1);
  if (!whole) return false;
  const ShownForm form = ShownFormOf(*whole, summary.flowedText, GetSettingNumber(kSwitchJoinFlowedText) != 0);
  const std::string text = WithShownHeaderLines(&summary, std::move(*whole), -1);
  int64_t start = -1, end = -1, visibleStart = 0;
  if (!patternBytes_.empty() && !form.flowed.flowed && IsPlainAsciiMail(text)) {
    // Plain ASCII mail, an ASCII text: the bytes are what is shown.
    size_t hit = patternSearcher_->Find(text, ByteOfShownPosition(text, offset_));
    if (hit == std::string::npos) return false;
    start = ShownPositionOfByte(text, hit);
    end = ShownPositionOfByte(text, hit + patternBytes_.size());
    if (collect_) {
      size_t lineStart = text.rfind('\n', hit);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      size_t lineEnd = text.find_first_of("\r\n", hit);
      QString line = QString::fromUtf8(text.data() + lineStart,
                                       static_cast<qsizetype>((lineEnd == std::string::npos ? text.size() : lineEnd) - lineStart));
      hitLine_ = LineAround(line, static_cast<qsizetype>(hit - lineStart),
                            static_cast<qsizetype>(hit - lineStart + patternBytes_.size()));
    }
    if (IsOutgoing(summary.status)) visibleStart = ShownPositionOfByte(text, BodyStart(text));
  } else {
    if ((!patternBytes_.empty() || !patternMarks_.empty()) && !form.flowed.flowed && offset_ == 0 &&
        !MayShowText(text, ReaderFor(form.charset)))
      return false;
    const ShownText shown = ShowStoredText(text, form, &ReaderFor(form.charset));
    if (offset_ >= shown.text.size()) return false;
    // The toolkit compares without case by the same folding as
    // toCaseFolded, one character for one: the hit's place is where the
    // window shows it.
    qsizetype hit = shown.text.indexOf(pattern_, static_cast<qsizetype>(offset_),
                                       matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    if (hit < 0) return false;
    start = hit;
    end = hit + pattern_.size();
    if (collect_) hitLine_ = LineAround(shown.text, hit, hit + pattern_.size());
    if (IsOutgoing(summary.status)) visibleStart = shown.bodyStart;
  }
  // A hit in the hidden header of an outgoing message shows it without a
  // selection and sends Next to the following message.
  if (start < visibleStart) {
    ShowHit(summary, 0, 0, summary.length);
    return true;
  }
  // Next goes on one character after the hit's start, counted in the whole
  // text; the selection counts in what is shown.
  ShowHit(summary, start - visibleStart, end - visibleStart, start + 1);
  return true;
}

FindResult FindSearch::SearchMailbox(Toc& toc, Mode mode, bool inStartMailbox) {
  auto lastLook = std::chrono::steady_clock::now();
  // A search text with a line break could span a header line the message
  // window hides: only the message's own text can tell.
  const std::vector<int32_t>* candidates = nullptr;
  if (mode == Mode::Full && !summariesOnly && !pattern_.contains(QLatin1Char('\n'))) candidates = CandidatesOf(toc);
  if (mode == Mode::Full) Progress(current_.index, toc.name, static_cast<long>(toc.summaries.size()));
  while (current_.index < static_cast<int>(toc.summaries.size())) {
    Summary& summary = *toc.summaries[static_cast<size_t>(current_.index)];
    if (lastHit_ && lastHit_ != &summary) CloseLastHit();
    if (offset_ < summary.length) {
      if (mode == Mode::Full) {
        ProgressAdd(1);
        if (auto now = std::chrono::steady_clock::now(); now - lastLook >= escapeInterval) {
          lastLook = now;
          if (display_.EscapePressed()) return FindResult::Stopped;
        }
      }
      if (MessageHolds(summary, candidates)) return FindResult::Found;
    }
    if (mode == Mode::Once) return FindResult::NotFound;
    ++current_.index;
    offset_ = 0;
    if (inStartMailbox && current_.index == start_.index) break;
  }
  return FindResult::NotFound;
}

bool FindSearch::MayShowText(std::string_view text, const ShownLineReader& reader) const {
  // What the window shows, as UTF-8 before its line ends become one: the
  // ASCII text holds no line end and a mark is none, so they are in it
  // exactly where the window would show them.
  const size_t bodyStart = BodyStart(text);
  const std::string shown =
      reader.Utf8Lines(ShownHeader(text.substr(0, bodyStart))) + reader.Utf8Lines(text.substr(bodyStart));
  if (!patternBytes_.empty() && patternSearcher_->Find(shown) != std::string::npos) return true;
  return std::any_of(patternMarks_.begin(), patternMarks_.end(),
                     [&](const std::string& mark) { return shown.find(mark) != std::string::npos; });
}

const ShownLineReader& FindSearch::ReaderFor(const std::string& charset) {
  for (const auto& [name, reader] : readers_)
    if (name == charset) return *reader;
  // Few charsets occur; a mailbox of spam could bring many.
  constexpr size_t kReadersKept = 16;
  if (readers_.size() >= kReadersKept) readers_.erase(readers_.begin());
  readers_.emplace_back(charset, std::make_unique<ShownLineReader>(charset));
  return *readers_.back().second;
}

void FindSearch::SetPattern() {
  pattern_ = Compared(WithWindowLineEnds(QString::fromStdString(text_)), matchCase);
  // A line break is one character on screen but CR LF in the bytes.
  std::string bytes = pattern_.toStdString();
  const bool comparable = IsAscii(bytes) && bytes.find('\n') == std::string::npos;
  patternBytes_ = comparable ? bytes : std::string();
  patternSearcher_ = std::make_unique<ByteSearcher>(patternBytes_, matchCase);
  // Any hit shows one of the marks: an ASCII text without case may be
  // shown through a character folding into ASCII; any other text holds a
  // character beyond ASCII, and a hit holds it or one alike.
  patternMarks_.clear();
  if (comparable) {
    if (!matchCase) patternMarks_ = CharactersFoldingIntoAscii();
    return;
  }
  auto beyond = std::find_if(pattern_.begin(), pattern_.end(),
                             [](QChar c) { return c.unicode() >= 0x80 && !c.isSurrogate(); });
  if (beyond == pattern_.end()) return;  // none to look for: every message is read
  patternMarks_ = matchCase ? std::vector<std::string>{Utf8Of(beyond->unicode())} : CharactersAlike(beyond->unicode());
}

FindResult FindSearch::Search(Mode mode) {
  if (resetPending_) EstablishStart(false);
  ForgetLastHitIfUnloaded();
  PushCursor(CursorShape::Busy);
  SetPattern();
  FindResult result = FindResult::NotFound;
  bool backAtStart = finished_;
  while (!backAtStart) {
    Toc* toc = FindMailbox(current_.folder, current_.name, false);
    if (!toc) {
      if (mode == Mode::Once) break;
      if (!AdvanceMailbox() || finished_) backAtStart = true;
      continue;
    }
    const bool inStart = InStartMailbox();
    result = SearchMailbox(*toc, mode, inStart);
    if (result != FindResult::NotFound || mode == Mode::Once) break;
    if (inStart && current_.index == start_.index) {
      backAtStart = true;
      break;
    }
    if (!AdvanceMailbox() || finished_) backAtStart = true;
  }
  if (backAtStart) {
    finished_ = true;
    if (mode == Mode::Full && !collect_) {
      CloseLastHit();
      ProgressClose();
      AlertOK(FormatText(foundAny_ ? kTextNoMoreInstancesOfFound : kTextNotFound, text_.c_str()));
    }
  }
  PopCursor();
  ProgressClose();
  return result;
}

void FindSearch::AdvanceMessage() {
  if (resetPending_) EstablishStart(false);
  if (finished_) return;
  ++current_.index;
  offset_ = 0;
  Toc* toc = FindMailbox(current_.folder, current_.name, false);
  if ((InStartMailbox() && current_.index == start_.index) || (!toc && current_.index < start_.index)) {
    finished_ = true;
  } else if (!toc || current_.index >= static_cast<int>(toc->summaries.size())) {
    AdvanceMailbox();
  }
}

bool FindSearch::AdvanceMailbox() {
  if (InStartMailbox() && current_.index < start_.index) {
    finished_ = true;
    return true;
  }
  current_.index = 0;
  offset_ = 0;
  std::string folder = current_.folder;
  std::string after = current_.name;  // the entry to pass; empty: take the first
  bool fromFirst = false;
  for (int step = 0; step < kWalkLimit; ++step) {
    bool ok = false;
    std::vector<DescriptionEntry> entries = ReadDescription(folder, &ok);
    if (!ok) return false;
    size_t next = 0;
    if (!fromFirst) {
      // After the last entry of that name: a description file that lists a
      // name twice would otherwise lead the walk round in a circle.
      auto passed = std::find_if(entries.rbegin(), entries.rend(),
                                 [&](const DescriptionEntry& entry) { return entry.name == after; });
      next = passed == entries.rend() ? entries.size() : static_cast<size_t>(entries.rend() - passed);
    }
    if (next < entries.size()) {
      const DescriptionEntry& entry = entries[next];
      if (entry.type == kEntryFolder) {
        folder = ResolvePath(folder, entry.file) + "/";
        fromFirst = true;
        continue;
      }
      current_.folder = folder;
      current_.name = entry.name;
      if (InStartMailbox() && start_.index == 0) finished_ = true;
      return true;
    }
    if (SameFolder(folder, DataDir())) {
      fromFirst = true;  // wrap to the first entry of the data directory
      continue;
    }
    std::string path = folder.substr(0, folder.size() - 1);
    after = LookupDisplayName(path);
    folder = path.substr(0, path.rfind('/') + 1);
    fromFirst = false;
  }
  return false;
}

FindResult FindSearch::Find() {
  ForgetLastHitIfUnloaded();
  if (!EstablishStart(true)) return Search(Mode::Full);
  SetPattern();
  FindResult result = Search(Mode::Once);
  if (result == FindResult::Found) return result;
  offset_ = 0;
  result = Search(Mode::Once);
  if (result != FindResult::Found) AlertOK(FormatText(kTextNotFound, text_.c_str()));
  return result;
}

FindResult FindSearch::Next() {
  FindResult result = Search(Mode::Once);
  if (result == FindResult::Found) return result;
  // The rest of the current message gave nothing, so the full search starts at the following one.
  AdvanceMessage();
  return Search(Mode::Full);
}

FindResult FindSearch::NextMessageCommand() {
  AdvanceMessage();
  return Search(Mode::Full);
}

FindResult FindSearch::NextMailboxCommand() {
  if (resetPending_) EstablishStart(false);
  // A walk that fails counts as finished, so Search reports the end instead of searching the same
  // mailbox again.
  if (!finished_ && !AdvanceMailbox()) finished_ = true;
  return Search(Mode::Full);
}

FindResult FindSearch::FindAll(const std::function<bool(const FindHit&)>& hit) {
  collect_ = &hit;
  collectStopped_ = false;
  resetPending_ = true;
  // The window of the last hit Find showed stays open: Find All opens and
  // closes nothing.
  lastHit_ = nullptr;
  bool found = false;
  FindResult result;
  while ((result = Search(Mode::Full)) == FindResult::Found) {
    found = true;
    if (collectStopped_) {
      result = FindResult::Stopped;
      break;
    }
  }
  collect_ = nullptr;
  // Find, Next and the others go on from where the user is, not from here.
  resetPending_ = true;
  if (result == FindResult::Stopped) return result;
  return found ? FindResult::Found : FindResult::NotFound;
}

bool FindSearch::OpenHit(const FindHit& hit) {
  Toc* toc = FindMailbox(hit.folder, hit.name, false);
  if (!toc) return false;
  auto summary = std::find_if(toc->summaries.begin(), toc->summaries.end(),
                              [&](const Summary* s) { return s->offset == hit.messageOffset; });
  if (summary == toc->summaries.end()) return false;
  display_.ShowHit(*summary, hit.start, hit.end);
  return true;
}

void FindSearch::MessageGone(const Toc& toc, const Summary* summary, int position) {
  if (summary && summary == lastHit_) lastHit_ = nullptr;
  if (IsInMailbox(toc, current_)) {
    if (position < 0) {
      AdvanceMailbox();
    } else if (position == current_.index) {
      // The following message slides into this index and must be searched from its first byte.
      offset_ = 0;
    } else if (position < current_.index) {
      // With the search at 5, removing message 2 moves it to 4; it is still the same message, so
      // offset_ stays.
      --current_.index;
    }
  }
  if (IsInMailbox(toc, start_)) {
    if (position < 0)
      start_.index = 0;
    else if (position < start_.index)
      --start_.index;
  }
}

void FindSearch::MailboxRenamed(const std::string& folder, const std::string& oldName, const std::string& newName) {
  // Under the old name the walk would no longer find its entry, and the return to the start would
  // go unnoticed.
  for (FindPlace* place : {&current_, &start_})
    if (SameFolder(place->folder, folder) && place->name == oldName) place->name = newName;
}
