#pragma once
// File > Save As: messages and texts exported to a text file of the user's
// choosing, optionally with paragraphs joined into long lines. One export at
// a time. The dialog that picks the file is SaveAsOpen (save_as_dialog.h).
#include <string>
#include <string_view>

// Joins the lines of a paragraph: a line break becomes a blank unless the
// line is short (< 40 characters), ends a sentence (".", "?", "!"), or the
// next line is quoted (">"), empty, or indented (a tab or two blanks).
void UnwrapParagraphs(std::string& text);
// The name offered in the dialog: `name` made a file name by the rule for
// attachment names (MakeDosFileName: long names kept), ending in ".txt".
std::string ProposedFileName(std::string_view name);

// Creates (truncating) the export file: 1, or -1 (reported by the file layer).
int SaveAsCreate(const std::string& path);
// Writes one piece, joined into paragraphs first when the switch
// GuessParagraphs is on (then `text` is changed). 1, or -1 after which the
// export is over (the file closed) and SaveAsClose must not be called.
int SaveAsWrite(std::string& text);
// 0, or -1 when the last bytes could not be written.
int SaveAsClose();
bool SaveAsActive();
