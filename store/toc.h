#pragma once
// A loaded mailbox: the table of contents of one mailbox file, its summaries
// and the state its mailbox window keeps in it. Every loaded Toc is in OpenTocs.
//
// Files: the mailbox file (text, one message after the other, each beginning
// with a separator line) and the TOC file beside it (same name, extension
// "toc"): a 104-byte header and one 218-byte record per summary, little-endian,
// strings NUL-padded.
//
// Results follow the program's convention: 1 (or a count) on success, 0 or
// null on failure, and a failure has already been told to the user.
#include <cstdint>
#include <string>
#include <vector>

#include "mailtext/separator_line.h"
#include "store/summary.h"
#include "store/toc_data.h"
#include "store/toc_file.h"

struct File;
struct ParseState;
struct TocBuildPlan;

// Every loaded Toc; the front is the most recently activated mailbox window's.
extern std::vector<Toc*> OpenTocs;

// The Toc for a mailbox of `folder` (ends in "/") named `name`, loaded from
// its TOC file or built from the mailbox file. Returns null after telling the
// user (kTextCouldNotGetMappingFor no mapping, kTextTheMailboxFileDoesNot mailbox file missing, or a failed load). A Toc
// already in OpenTocs is returned, fully loaded first unless headerOnly.
Toc* FindMailbox(const std::string& folder, const std::string& name, bool headerOnly);
// The Toc in OpenTocs whose TOC path equals `tocPath` without letter case, or null.
Toc* FindLoadedToc(const std::string& tocPath);
// The In, Out or Trash mailbox of the data directory (FindMailbox, full load).
Toc* SystemMailbox(MailboxKind kind);

// Loads the header (and, unless headerOnly, the summaries) from the TOC file.
// Builds it when the TOC file is missing; a damaged TOC asks kTextMailboxHasADamagedTable and is
// rebuilt. A changed mailbox asks kTextMailboxHasBeenChangedSince: with a recorded size, one whose
// size differs or whose last known message is not followed by a separator
// line or the end; without, one newer than its TOC. Bytes past the recorded
// size that end inside a line and hold no whole message (an interrupted
// write) ask nothing: a
// message begun there gets a summary marked cut short (kOptionCutShort and
// kTextCutShortSubject), anything less is cut off. Records past the header's
// count of a TOC with a recorded size are ignored. 1, or 0 when the mailbox
// cannot be used now.
int ReadToc(Toc* toc, bool headerOnly);
// Parses the whole mailbox file into new summaries and writes the TOC. 1/0.
int BuildToc(Toc* toc);
// The same with the walk over the file done as `plan` says (store/toc_build.h);
// every plan gives the same TOC.
int BuildToc(Toc* toc, const TocBuildPlan& plan);
// Rebuilds from the mailbox file keeping the values of summaries whose offset
// and length did not change; with `ask`, asks kTextMailboxHasADamagedTable first (0 when declined).
// Without `ask` the Toc's summaries are those of a readable TOC: messages
// beginning in the gaps between them (below the recorded size) were moved
// out and are not brought back, and a last message past the recorded size
// that ends inside a line is marked cut short.
// Reports kTextOfTheSummariesInThe. Result of the final write.
int RebuildToc(Toc* toc, bool ask);
// Full write: the header and every record, written into a new file that then
// replaces the TOC file (the old one stays whole when the disk is full);
// clears dirty. Header only: rewrites the 104 header bytes in place. Either
// records the mailbox file's size as it is then. 1/0.
int WriteToc(Toc* toc, bool headerOnly);
// Full writes of two TOCs that must agree (a message moved from one mailbox
// to the other): both new files are written before either replaces its TOC
// file, so a full disk leaves both TOC files as they were. 1, or 0 (told
// once; `dirty` stays as it was on a TOC not replaced).
int WriteTocsTogether(Toc* first, Toc* second);
// Writes the records of the summaries from index `first` to the end in place
// (at 104 + 218 x index), then the header with their count and the mailbox
// file's size. For appending while mail is fetched, once the message's bytes
// are flushed. 1/0.
int WriteSummaryRecords(Toc* toc, int first);
// Before a fetch appends to the mailbox: cuts its file back to the end of the
// last whole message the Toc knows. Messages marked cut short at the end go
// with their bytes (the fetch brings them again whole, as they were never
// counted as stored); when the Toc was indexed from the file alone and its
// last message ends inside a line, the cut goes back to that line's start.
// Logs the bytes cut and their first line (kTextCutBackLog). Reads only the
// end of the file. The number of bytes cut, or -1 (told).
int64_t CutBackToKnownEnd(Toc* toc);
// Takes the messages at and past `length` bytes off the mailbox with their
// bytes (what a mail check stored past the point up to which it recorded
// them), closing their windows; a message that begins before `length` stays
// whole. Logged like CutBackToKnownEnd. The number of bytes cut, or -1
// (told, or a window that would not close).
int64_t CutBackTo(Toc* toc, int64_t length);
// The In, Out or Trash mailbox about to be appended to by a fetch: when it
// is not loaded yet, bytes past its recorded size are cut off before it is
// (only an interrupted write puts them there, and a fetch brings again what
// it did not count as stored), so that they are neither shown nor asked
// about; then CutBackToKnownEnd. The fully loaded Toc, or null (told).
Toc* SystemMailboxForFetch(MailboxKind kind);
// The same for the mailbox `name` of `folder` (a mirrored mailbox of an IMAP
// account, which its sync appends to).
Toc* MailboxForFetch(const std::string& folder, const std::string& name);

// Appends without sorting; sets the summary's Toc; adds its length to the
// total and used space.
void AddSummary(Toc* toc, Summary* summary);
// Only when the summary is in the list: moves its length from used to wasted
// space, takes it out of the list and the window. The caller owns it then.
void RemoveSummary(Toc* toc, Summary* summary);
// RemoveSummary, then deletes it.
void DestroySummary(Toc* toc, Summary* summary);
// Index of the summary in its Toc's list, or -1.
int SummaryIndex(const Toc* toc, const Summary* summary);

// Writes the Toc when dirty, removes it from OpenTocs and deletes it with its
// summaries. Tells the view (if any) nothing: windows detach first.
void DestroyToc(Toc* toc);
// DestroyToc for every Toc of OpenTocs (quit).
void DestroyAllTocs();

// New TOC path; the mailbox path becomes the same with extension "mbx". When
// the name changed: stores it (cut to 31), rewrites the header, tells the view.
void RenameToc(Toc* toc, const std::string& newName, const std::string& newTocPath);

// Kind from the display name: In, Out, Trash (without letter case), else user.
short MailboxKindOfName(const char* name);

// ---- Adding messages to a mailbox file --------------------------------------

// The separator line (without CR LF) for a message stored at `when`.
std::string MakeSeparatorLine(int32_t when);

// Writes a message through a mailbox file open for appending, as
// AppendMessage writes it (below), without indexing it. 1, or -1 (the File
// keeps the error for its owner to report).
int WriteMessageAtEnd(File* file, const std::string& text, int32_t when);
// Appends a message to the mailbox file: a separator line for `when`, then
// the text with CR LF line ends (bare LF become CR LF), a ">" put before any
// line that would pass as a separator, and a final CR LF when missing.
// Indexes it (ParseNextMessage), adds the summary, marks the Toc dirty and
// sets its sort order to 0. Returns the new summary, or null (reported).
Summary* AppendMessage(Toc* toc, const std::string& text, int32_t when);
// For a writer that put a message into the mailbox file itself (starting at
// `offset` with its separator line, up to the file's end): parses it, adds
// the summary, marks the Toc dirty, sets the sort order to 0. The writer's
// File may stay open; its buffered bytes must have been flushed. New summary
// or null when nothing was there (or on a read error, reported).
Summary* IndexMessageAt(Toc* toc, int32_t offset);
// ParseNextMessage for the message at the state's position (with `first`, at
// `position`); a message with a length is added to the Toc (AddSummary),
// which is marked dirty with sort order 0. Otherwise null.
Summary* ReadNextSummary(Toc* toc, bool first, int64_t position, File* file, ParseState& state);
// Adds a summary made for a newly indexed message (the Toc owns it from now
// on) and marks the Toc dirty with sort order 0.
void AddNewSummary(Toc* toc, Summary* summary);
// Replaces a message's bytes (a composition saved again): appends `text` as
// AppendMessage does, points the summary at the new bytes and counts the old
// ones as wasted. 1/0.
int ReplaceMessageText(Toc* toc, Summary* summary, const std::string& text, int32_t when);
// The message's bytes (from its separator line), or an empty string with
// ok = false on a read error (reported).
std::string ReadMessageBytes(const Summary* summary, bool* ok = nullptr);
