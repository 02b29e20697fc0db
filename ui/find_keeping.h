#pragma once
// Keeps Find's position in step when messages or mailboxes go away or change
// their names. Whoever removes, moves or renames calls these; they do
// nothing until a search exists.
#include <string>

struct Summary;
struct Toc;
class FindSearch;

// The search these calls keep in step (not owned; null for none). Returns
// the one installed before.
FindSearch* InstallFindSearch(FindSearch* search);
FindSearch* InstalledFindSearch();

// Call while `summary` is still in `toc` (its position is taken from there),
// or with a null summary when the whole mailbox is removed or moved away.
void FindMessageGone(Toc* toc, Summary* summary);
// For a caller that already took the summary out: its index before.
void FindMessageGoneAt(Toc* toc, Summary* summary, int position);
// Call before the Toc takes its new name (RenameToc): the old name is read
// from `toc`.
void FindMailboxNewName(Toc* toc, const std::string& newName);
