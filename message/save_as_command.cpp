/*
 * Implements Save As for stored messages, compositions and plain texts. Each entry point opens the
 * export with SaveAsOpen, writes its pieces with SaveAsWrite and then closes it. A failed write
 * has already ended the export, so SaveAsClose may follow only a successful write or a check of
 * SaveAsActive.
 */
#include "message/save_as_command.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/alerts.h"
#include "app/file_dialogs.h"
#include "app/settings.h"
#include "mailtext/display_text.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "message/shown_text.h"
#include "message/save_as.h"
#include "resources/string_ids.h"
#include "store/summary.h"

std::string SubjectOrDefault(const std::string& subject) { return subject.empty() ? Text(kTextNoSubject) : subject; }

// The remembered directory counts only while it exists; after it come the Documents folder and
// then the home directory.
std::string SaveAsDirectory() {
  std::string kept = Text(kSettingSaveAsDirectory);
  if (!kept.empty() && QFileInfo(QString::fromStdString(kept)).isDir()) return kept;
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty() || !QFileInfo(documents).isDir()) documents = QDir::homePath();
  return documents.toStdString();
}

int SaveAsOpen(const std::string& proposedName) {
  std::string path = ChooseFileToSave("", ProposedFileName(proposedName), SaveAsDirectory(), kFileDialogSaveText);
  // 0 means the user cancelled and nothing was created or remembered; callers go on only with 1.
  if (path.empty()) return 0;
  std::string directory = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
  SetSettingText(kSettingSaveAsDirectory, directory.c_str());
  return SaveAsCreate(path);
}

void SaveMessagesAs(const std::vector<Summary*>& summaries) {
  if (summaries.empty()) return;
  if (SaveAsOpen(SubjectOrDefault(summaries.front()->Subject())) != 1) return;
  bool includeHeaders = GetSettingNumber(kSwitchIncludeHeaders) != 0;
  bool several = summaries.size() > 1;
  if (several) ProgressOpen();

  for (Summary* summary : summaries) {
    if (several) Progress(0, SummaryTitle(summary).c_str(), -1);
    std::optional<ShownMessage> message = ReadShownMessage(summary, -1);
    // An unreadable message ends the export, but the pieces already written are kept and the file
    // is closed below.
    if (!message) break;
    // Saved as the window shows it, in UTF-8 whatever the stored bytes are.
    const ShownText& shown = message->shown;
    // Without headers, the text is cut at bodyStart before conversion, since that offset counts
    // characters of the QString and not UTF-8 bytes.
    std::string piece = includeHeaders ? shown.Utf8() : ShownText{shown.text.mid(shown.bodyStart)}.Utf8();
    if (SaveAsWrite(piece) != 1) break;
    // Reached only after a successful write, so a message that was not exported stays unread.
    if (summary->status == kStatusUnread) SetStatus(summary, kStatusRead);
  }
  if (several) ProgressClose();
  // After a failed write the file is already closed.
  if (SaveAsActive()) SaveAsClose();
}

std::string SaveAsText(const CompositionText& text, bool includeHeaders) {
  std::string out;
  if (includeHeaders) {
    for (int i = 0; i < kFieldCount; ++i) {
      const std::string& field = text.fields[i];
      // Fields that are empty or all blanks are left out, and leading blanks are dropped so that
      // one blank follows the label.
      size_t start = field.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      out += FieldLabel(i) + " " + field.substr(start) + "\r\n";
    }
    out += "\r\n";
  }
  out += text.body;
  return out;
}

void SaveTextAs(const std::string& text) {
  if (SaveAsOpen(SubjectOrDefault("")) != 1) return;
  // A copy, because SaveAsWrite may join lines in the string it is given.
  std::string piece = text;
  if (SaveAsWrite(piece) == 1) SaveAsClose();
}

void SaveCompositionAs(const CompositionText& text, const std::string& proposedName) {
  if (SaveAsOpen(SubjectOrDefault(proposedName)) != 1) return;
  std::string piece = SaveAsText(text, GetSettingNumber(kSwitchIncludeHeaders) != 0);
  if (SaveAsWrite(piece) == 1) SaveAsClose();
}
