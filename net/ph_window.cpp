/*
 * Builds and runs a small lookup window: two input rows, each with a button, above a read-only
 * answer. A button press arrives in HandleEvent and Enter arrives in RunDefaultLookup; both end in
 * RunLookup, which queries the server, keeps the answer in shown_ and puts a converted copy in the
 * widget. The button used last lives in a setting, not in the object, so ShowDefaultButton must
 * follow a change to it. OpenPhWindow reuses an existing window, and closing stores the position
 * the next one opens at.
 */
#include "net/ph_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/open_windows.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "app/read_only_guard.h"
#include "net/finger.h"
#include "net/host_text.h"
#include "net/lookup_text.h"
#include "net/ph.h"
#include "resources/string_ids.h"

namespace {

constexpr int kFieldMax = 80;
constexpr int kIconWidth = 28, kIconHeight = 19;

QString Shown(const std::string& text) { return TextFromStored(text); }

// The minimised window's picture: a card with "Ph" on it.
QPixmap PhIcon() {
  QPixmap icon(kIconWidth, kIconHeight);
  icon.fill(Qt::white);
  QPainter painter(&icon);
  painter.setPen(Qt::black);
  // drawRect's outline extends one pixel past the width and height given, so 27 by 18 puts the
  // right and bottom edges on the last pixels of the 28 by 19 picture.
  painter.drawRect(0, 0, kIconWidth - 1, kIconHeight - 1);
  QFont font = painter.font();
  font.setPixelSize(kIconHeight - 6);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(icon.rect(), Qt::AlignCenter, Shown(Text(kTextPh)));
  return icon;
}

// The server field starts with PhServer, else the host of the POP account
// (without the POP port: Ph has its own).
std::string InitialServer() { return ServerOrPopHost(Text(kSettingPhServer), Text(kSettingPopAccount)); }

// Line ends as the text widget wants them.
QString ForDisplay(const std::string& text) {
  QString shown = Shown(text);
  // The pair goes first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb", an extra
  // blank line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace

PhWindow::PhWindow() : toolkit::MdiChild(kKind) {
  setWindowTitle(Shown(Text(kTextPh)));
  setWindowIcon(QIcon(PhIcon()));
  serverPrompt_ = new QLabel(Shown(Text(kTextPhServer)), this);
  server_ = new QLineEdit(Shown(InitialServer()), this);
  // Qt also cuts text already in the field, so a longer initial server name is shortened to 80
  // characters here.
  server_->setMaxLength(kFieldMax);
  commandPrompt_ = new QLabel(Shown(Text(kTextPhCommand)), this);
  command_ = new QLineEdit(this);
  command_->setMaxLength(kFieldMax);
  ph_ = new QPushButton(Shown(Text(kTextPh)), this);
  finger_ = new QPushButton(Shown(Text(kTextFinger)), this);
  result_ = new QPlainTextEdit(this);
  result_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  new ReadOnlyGuard(result_);
  server_->setObjectName("PhServer");
  command_->setObjectName("PhCommand");
  ph_->setObjectName("PhButton");
  finger_->setObjectName("FingerButton");
  result_->setObjectName("PhResult");
  ConnectChosen(ph_, kPh);
  ConnectChosen(finger_, kFinger);
  connect(server_, &QLineEdit::returnPressed, this, &PhWindow::RunDefaultLookup);
  connect(command_, &QLineEdit::returnPressed, this, &PhWindow::RunDefaultLookup);
  ShowDefaultButton();
  setFocusProxy(command_);
  // Comes last because it measures and places the child widgets, which must all exist by then.
  Layout();
}

void PhWindow::ShowDefaultButton() {
  bool finger = GetSettingNumber(kSwitchFingerDefault) != 0;
  ph_->setDefault(!finger);
  finger_->setDefault(finger);
}

void PhWindow::RunDefaultLookup() { RunLookup(GetSettingNumber(kSwitchFingerDefault) != 0 ? kFinger : kPh); }

void PhWindow::RunLookup(Lookup lookup) {
  // The button used last is the one Enter runs, now and at the next start.
  SetSettingNumber(kSwitchFingerDefault, lookup == kFinger ? 1 : 0);
  ShowDefaultButton();
  result_->clear();
  shown_.clear();
  std::string command = StoredFromTyped(command_->text());
  // An empty command still saves the button choice and clears the old answer, but the title stays
  // and no server is contacted.
  if (command.empty()) return;
  setWindowTitle(Shown(FormatText(lookup == kFinger ? kTextFingerTitle : kTextPhTitle, command.c_str())));
  FrameBusy busy;
  PushCursor(CursorShape::Busy);
  std::string server = StoredFromTyped(server_->text());
  // The window may be closed while the lookup waits: the answer is the
  // lookup's own until it is shown.
  QPointer<PhWindow> self(this);
  LookupText answer;
  if (lookup == kFinger) FingerLookup(server, command, answer);
  else PhLookup(server, command, Text(kSettingPhReturn), answer);
  // Comes before the check of self, so the busy cursor is taken back even when the window is gone;
  // past that check, members may be used again.
  PopCursor();
  if (!self) return;
  // Whatever came before a failure is shown too.
  shown_ = answer.Text();
  while (!shown_.empty() && (shown_.back() == '\r' || shown_.back() == '\n')) shown_.pop_back();
  // shown_ keeps its own line ends for DocumentText; the widget alone gets the converted copy.
  result_->setPlainText(ForDisplay(shown_));
  command_->setFocus();
}

int PhWindow::HandleEvent(const toolkit::Event& event) {
  if (event.type == toolkit::kChosen && (event.number == kPh || event.number == kFinger)) {
    RunLookup(static_cast<Lookup>(event.number));
    return 0;
  }
  // Saves the position, then falls through to the base class, which still has to handle the close.
  if (event.type == toolkit::kClose && MovedByUser()) {
    QRect rect = SavedRect();
    // QRect's right and bottom are inclusive: left 10 with width 200 is stored as right 209.
    SetSettingRect(kSettingPhWindowPosition, rect.left(), rect.top(), rect.right(), rect.bottom());
  }
  return toolkit::MdiChild::HandleEvent(event);
}

bool PhWindow::DescribeOpenWindow(OpenWindowRecord& record) {
  record.kind = kKind;
  return true;
}

std::string PhWindow::DocumentTitle() const { return StoredFromTyped(windowTitle()); }

void PhWindow::resizeEvent(QResizeEvent* event) {
  toolkit::MdiChild::resizeEvent(event);
  Layout();
}

// Sizes follow the font cell. With h = 16 the rows start at 8 and 32 and the answer at 64. Both
// buttons take the width of the Finger label, and the fields stop w + 5 pixels before them. The
// max with 0 keeps sizes from going negative in a tiny window.
void PhWindow::Layout() {
  const int w = toolkit::CellWidth(), h = toolkit::CellHeight();
  const int right = width() - 1, bottom = height() - 1;
  QFontMetrics metrics = fontMetrics();
  const int promptWidth = std::max(metrics.horizontalAdvance(serverPrompt_->text()),
                                   metrics.horizontalAdvance(commandPrompt_->text())) + w;
  const int buttonWidth = metrics.horizontalAdvance(finger_->text()) + 3 * w;
  const int rows[2] = {h / 2, 2 * h};
  const int fieldLeft = w / 2 + promptWidth + w / 2;
  const int fieldRight = right - w - buttonWidth - w - 5;
  const int buttonLeft = right - w - buttonWidth;
  QLabel* prompts[2] = {serverPrompt_, commandPrompt_};
  QLineEdit* fields[2] = {server_, command_};
  QPushButton* buttons[2] = {ph_, finger_};
  for (int row = 0; row < 2; ++row) {
    prompts[row]->setGeometry(w / 2, rows[row], promptWidth, h);
    fields[row]->setGeometry(fieldLeft, rows[row], std::max(0, fieldRight - fieldLeft), h);
    buttons[row]->setGeometry(buttonLeft, rows[row] - 1, buttonWidth, h + 2);
  }
  result_->setGeometry(w, 4 * h, std::max(0, right - 2 * w), std::max(0, bottom - w - 4 * h));
}

PhWindow* FindPhWindow() {
  for (toolkit::MdiChild* child : ChildWindows())
    if (auto* window = dynamic_cast<PhWindow*>(child)) return window;
  return nullptr;
}

PhWindow* OpenPhWindow(int state) {
  // When a window is already open, `state` is ignored.
  if (PhWindow* open = FindPhWindow()) {
    BringToFront(open);
    return open;
  }
  auto* window = new PhWindow;
  AddChildAtSetting(window, kSettingPhWindowPosition, state);
  window->CommandField()->setFocus();
  return window;
}
