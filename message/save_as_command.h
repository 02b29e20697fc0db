#pragma once
// File > Save As for mailbox, message and composition windows: the Save As
// dialog with its "Guess Paragraphs" and "Include Headers" boxes, then the
// text written through the Save As writer (save_as.h).
#include <string>
#include <vector>

#include "app/text_document_window.h"
#include "message/composition_text.h"

struct Summary;

// The subject, or "No Subject" when it is empty: what a message is called in
// file names and print documents.
std::string SubjectOrDefault(const std::string& subject);
// Where the Save As dialog starts: the directory of the file last saved
// with it (the setting SaveAsDirectory) while it exists, else the user's
// documents directory, else the home directory.
std::string SaveAsDirectory();
// Asks for the file (proposing `name` as ProposedFileName makes it) in
// SaveAsDirectory and creates it: 1 open, 0 cancelled, -1 not created
// (reported). The chosen file's directory is kept for the next time.
int SaveAsOpen(const std::string& proposedName);
// Each message in turn, whole when IncludeHeaders is on, else from its body;
// an unread message becomes read.
void SaveMessagesAs(const std::vector<Summary*>& summaries);
// The composition: with IncludeHeaders each non-empty field as its label,
// a blank and its text; a blank line; the body.
void SaveCompositionAs(const CompositionText& text, const std::string& proposedName);
// The text with its header lines, or from the body only.
std::string SaveAsText(const CompositionText& text, bool includeHeaders);

// Save As of the text of a TextDocumentWindow, proposing "No Subject" as the
// file name.
void SaveTextAs(const std::string& text);
