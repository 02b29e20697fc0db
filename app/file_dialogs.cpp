/*
 * Runs Qt's file dialog in three forms and returns the chosen path as a string. Each function
 * builds the dialog on the stack, lets Prepare apply the shared title, directory, filters and
 * initial file, then sets its own mode before exec and reads the selection through Chosen. The
 * save form can also carry two check boxes that are loaded from settings and stored back.
 */
#include "app/file_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>

#include "app/main_window.h"
#include "app/settings.h"
#include "resources/string_ids.h"

namespace {

// The filter text is "description|pattern|..."; "*.*" meant every file on
// the old system, here it is "*" so names without a dot show too.
QStringList NameFilters() {
  QStringList parts = QString::fromStdString(Text(kTextAllFiles)).split('|');
  QStringList filters;
  // Takes the parts in pairs; the empty part after a closing "|" has no partner and is skipped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i], pattern = parts[i + 1];
    pattern.replace("*.*", "*");
    description.replace("(*.*)", QString("(%1)").arg(pattern));
    // Qt takes the patterns from the parentheses, so a description without them gets its own:
    // "Text|*.txt" becomes "Text (*.txt)".
    if (!description.contains('(')) description += QString(" (%1)").arg(pattern);
    filters << description;
  }
  return filters;
}

// May return null when no window is active; the dialog then simply has no parent.
QWidget* Owner() {
  if (QWidget* window = TheMainWindow()) return window;
  return QApplication::activeWindow();
}

void Prepare(QFileDialog& dialog, const std::string& title, const std::string& initialFile,
             const std::string& initialDir) {
  // Qt's own dialog is a widget with a layout, which ChooseFileToSave needs for adding its check
  // boxes; a native dialog would not show them.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!title.empty()) dialog.setWindowTitle(QString::fromStdString(title));
  if (!initialDir.empty()) dialog.setDirectory(QString::fromStdString(initialDir));
  dialog.setNameFilters(NameFilters());
  // Done after setDirectory, so a full path here takes precedence over initialDir.
  if (!initialFile.empty()) dialog.selectFile(QString::fromStdString(initialFile));
}

std::string Chosen(QFileDialog& dialog) {
  QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? std::string() : files.first().toStdString();
}

}  // namespace

std::string ChooseFileToOpen(const std::string& title, const std::string& initialFile, const std::string& initialDir) {
  QFileDialog dialog(Owner());
  Prepare(dialog, title, initialFile, initialDir);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  return Chosen(dialog);
}

std::string ChooseFileToSave(const std::string& title, const std::string& initialFile, const std::string& initialDir,
                             int mode) {
  QFileDialog dialog(Owner());
  Prepare(dialog, title, initialFile, initialDir);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QCheckBox* guess = nullptr;
  QCheckBox* headers = nullptr;
  if (mode == kFileDialogSaveText) {
    // The dialog is the parent and deletes both boxes, so their states must be read before it goes
    // out of scope.
    guess = new QCheckBox(QString::fromStdString(Text(kTextGuessParagraphs)), &dialog);
    headers = new QCheckBox(QString::fromStdString(Text(kTextIncludeHeaders)), &dialog);
    guess->setObjectName("GuessParagraphs");
    headers->setObjectName("IncludeHeaders");
    guess->setChecked(GetSettingNumber(kSwitchGuessParagraphs) != 0);
    headers->setChecked(GetSettingNumber(kSwitchIncludeHeaders) != 0);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      int row = grid->rowCount();
      // The column span of -1 stretches the box to the right edge, however many columns the grid
      // has.
      grid->addWidget(guess, row, 0, 1, -1);
      grid->addWidget(headers, row + 1, 0, 1, -1);
    }
  }
  bool accepted = dialog.exec() == QDialog::Accepted;
  // Both boxes are created together, so testing one pointer covers the other.
  if (guess) {
    SetSettingNumber(kSwitchGuessParagraphs, guess->isChecked() ? 1 : 0);
    SetSettingNumber(kSwitchIncludeHeaders, headers->isChecked() ? 1 : 0);
  }
  return accepted ? Chosen(dialog) : std::string();
}

std::string ChooseDirectory(const std::string& title, const std::string& initialDir) {
  QFileDialog dialog(Owner());
  Prepare(dialog, title, "", initialDir);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  std::string useDirectory = Text(kTextUseDirectory);
  // An empty text leaves Qt's own button label in place.
  if (!useDirectory.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(useDirectory));
  if (dialog.exec() != QDialog::Accepted) return {};
  std::string path = Chosen(dialog);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
