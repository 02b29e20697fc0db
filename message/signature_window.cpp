/*
 * Edits the two signature files in text windows, with one slot per signature in a table of open
 * windows. Opening a signature looks at its slot first; when that is empty the file is read, its
 * character set and line ends are noted, and a new window is entered in the table. Typing is held
 * to what the file can take in that form, and saving writes the text back through a temporary
 * file. Closing offers to save changes, keeps a rectangle the user chose and empties the slot.
 */
#include "message/signature_window.h"

#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "app/alerts.h"
#include "app/file_alerts.h"
#include "app/files.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "message/screen_font.h"
#include "message/signature_text.h"
#include "resources/string_ids.h"

namespace {

// Also ties a saved window record to its opener: DescribeOpenWindow and RegisterSignatureWindows
// have to use the same kind.
constexpr int kKindSignature = 7;
// Indexed by the signature number itself, as are the next two tables; entry 0 is only a filler, so
// a number must pass ValidNumber first.
constexpr int kTitles[3] = {0, kTextSignature, kTextAlternateSignature};
constexpr int kFileNames[3] = {0, kTextSignaturPcv, kTextSignaturAlt};
constexpr int kPositions[3] = {0, kSettingSignatureWindowPosition, kSettingSignature2WindowPosition};
constexpr char kTemporaryExtension[] = ".$$$";

// Slot n points to the window of signature n or is null. The table owns nothing; a window empties
// its own slot.
std::array<SignatureWindow*, 3>& OpenWindows() {
  static std::array<SignatureWindow*, 3> windows{};
  return windows;
}

bool ValidNumber(int number) { return number == 1 || number == 2; }

// A pen over a line of writing; the alternate one writes in red.
QIcon SignatureIcon(int number) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(number == 1 ? Qt::darkBlue : Qt::darkRed, 1.5));
  painter.drawLine(QPointF(2, 13), QPointF(14, 13));
  QPainterPath scribble(QPointF(2, 10));
  scribble.cubicTo(QPointF(5, 2), QPointF(7, 14), QPointF(10, 6));
  painter.drawPath(scribble);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawLine(QPointF(10, 8), QPointF(15, 1));
  return QIcon(picture);
}

// The file's first bytes, a UTF-8 character at the limit whole; none after
// telling the user.
std::optional<std::string> ReadSignatureFile(const std::string& path) {
  constexpr long kRead = kSignatureLimit + 3;
  std::string bytes(kRead, '\0');
  AlertingFile file(FileCreate(kRead, true));
  if (FileOpen(file, kReadOnlyCreate, path) < 0) return std::nullopt;
  long size = FileSize(file);
  if (size < 0) return std::nullopt;
  // A file of 5000 bytes is read up to 4099, one of 10 bytes up to 10. An empty file skips the
  // read and gives an empty string, which is a usable signature, unlike nullopt.
  long wanted = std::min<long>(size, kRead);
  if (wanted > 0 && FileRead(file, bytes.data(), wanted) < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(wanted));
  return bytes;
}

}  // namespace

SignatureWindow::SignatureWindow(int number, std::string path, const SignatureText& text)
    : toolkit::MdiChild(kKindSignature), number_(number), path_(std::move(path)), form_(text.form) {
  setWindowTitle(QString::fromUtf8(::Text(kTitles[number])));
  setWindowIcon(SignatureIcon(number));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_ = new QPlainTextEdit(this);
  text_->setFont(MessageScreenFont());
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Filled before textChanged is connected, so loading the file does not mark the window as
  // changed.
  text_->setPlainText(text.text);
  layout->addWidget(text_);
  connect(text_, &QPlainTextEdit::textChanged, this, [this] {
    // The field takes no more than a signature file holds, in bytes as
    // they will be written.
    QString typed = text_->toPlainText();
    // Counted in written bytes, not characters: 4000 ASCII letters and 60 line breaks are 4060
    // characters, but 4120 bytes with CR LF, and get cut. The setPlainText below runs this handler
    // again, nested, on the text already cut.
    if (SignatureFileBytes(typed, form_).bytes.size() > kSignatureLimit) {
      QTextCursor cursor = text_->textCursor();
      // Taken before the text is replaced, which moves the cursor; afterwards it is limited to the
      // end of the shorter text.
      const int position = cursor.position();
      QString fitting = FitSignature(typed, form_);
      text_->setPlainText(fitting);
      cursor.setPosition(std::min(position, static_cast<int>(fitting.size())));
      text_->setTextCursor(cursor);
    }
    if (!changed_) {
      changed_ = true;
      UpdateCommandStates(false);
    }
  });
}

SignatureWindow::~SignatureWindow() {
  // Closing has already emptied the slot, and a new window may have taken it before this one is
  // destroyed; the comparison keeps that entry.
  if (OpenWindows()[number_] == this) OpenWindows()[number_] = nullptr;
}

SignatureWindow* SignatureWindow::Create(int number) {
  if (!ValidNumber(number)) return nullptr;
  std::string path = DataDir() + ::Text(kFileNames[number]);
  std::optional<std::string> bytes = ReadSignatureFile(path);
  if (!bytes) return nullptr;
  return new SignatureWindow(number, path, SignatureFromFile(*bytes));
}

int SignatureWindow::Save() {
  SignatureBytes written = SignatureFileBytes(text_->toPlainText(), form_);
  const std::string& bytes = written.bytes;
  // Only the extension changes, so "signatur.pcv" is written as "signatur.$$$" in the same
  // directory, where a rename can put it in place.
  std::string temporary = path_.substr(0, path_.rfind('.')) + kTemporaryExtension;
  AlertingFile file(FileCreate(kSignatureLimit, true));
  // The order matters: the old file is replaced only after the new bytes are written, synced and
  // closed. Empty text skips the write and leaves an empty file.
  bool ok = FileOpen(file, kWriteCreateTruncate, temporary) >= 0 &&
            (bytes.empty() || FileWrite(file, bytes.data(), static_cast<long>(bytes.size())) == 1) && FileSync(file) == 0 &&
            FileClose(file) == 0 && FileRename(file, path_) == 1;
  if (!ok) {
    unlink(temporary.c_str());
    return -1;
  }
  // Characters outside Windows-1252 may have turned the file into UTF-8; later size checks and
  // saves must follow the form now on disk.
  form_ = written.form;
  changed_ = false;
  UpdateCommandStates(false);
  return 1;
}

int SignatureWindow::HandleEvent(const toolkit::Event& event) {
  if (event.type == toolkit::kClose) {
    if (changed_) {
      switch (AskSaveChanges(::Text(kTitles[number_]))) {
        case 3:
          // A failed save has been reported; the window closes all the same.
          Save();
          break;
        case 2:
          break;
        // Any other answer keeps the window: the event goes no further, and the rectangle and the
        // slot stay as they were.
        default:
          return -1;
      }
    }
    if (MovedByUser()) {
      QRect rect = SavedRect();
      SetSettingRect(kPositions[number_], rect.left(), rect.top(), rect.right(), rect.bottom());
    }
    if (OpenWindows()[number_] == this) OpenWindows()[number_] = nullptr;
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool SignatureWindow::HandleCommand(Command command) {
  if (command != Command::Save) return false;
  // With nothing changed the file is left alone, but the command still counts as handled.
  if (changed_) Save();
  return true;
}

bool SignatureWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = kKindSignature;
  record.signature = number_;
  return true;
}

SignatureWindow* FindSignatureWindow(int number) { return ValidNumber(number) ? OpenWindows()[number] : nullptr; }

SignatureWindow* OpenSignatureWindow(int number, int state) {
  if (!ValidNumber(number)) return nullptr;
  if (SignatureWindow* open = OpenWindows()[number]) {
    BringToFront(open);
    return open;
  }
  SignatureWindow* window = SignatureWindow::Create(number);
  if (!window) return nullptr;
  // Entered here and not in Create, so a window made by calling Create directly is not found by
  // number.
  OpenWindows()[number] = window;
  AddChildAtSetting(window, kPositions[number], state);
  return window;
}

void RegisterSignatureWindows() {
  SetCommandHandler(Command::Signature, [] { OpenSignatureWindow(1, 0); });
  RegisterWindowOpener(kKindSignature,
                       [](const OpenWindowRecord& record) { OpenSignatureWindow(record.signature, record.state); });
}
