/*
 * Relays removals and renames to the one installed search, held in a plain pointer shared by these
 * functions. Without a search, or with a null Toc, nothing happens.
 */
#include "ui/find_keeping.h"

#include "store/toc.h"
#include "ui/find_search.h"

namespace {
FindSearch* installed = nullptr;
}  // namespace

FindSearch* InstallFindSearch(FindSearch* search) {
  FindSearch* previous = installed;
  installed = search;
  return previous;
}

FindSearch* InstalledFindSearch() { return installed; }

void FindMessageGone(Toc* toc, Summary* summary) {
  // Position -1 with a null summary stands for the whole mailbox; -1 with a summary means it was
  // not found there.
  FindMessageGoneAt(toc, summary, summary ? SummaryIndex(toc, summary) : -1);
}

void FindMessageGoneAt(Toc* toc, Summary* summary, int position) {
  if (!installed || !toc) return;
  // A summary no longer in its mailbox has nothing left to move.
  if (summary && position < 0) return;
  installed->MessageGone(*toc, summary, position);
}

void FindMailboxNewName(Toc* toc, const std::string& newName) {
  if (!installed || !toc) return;
  installed->MailboxRenamed(toc->folder, toc->name, newName);
}
