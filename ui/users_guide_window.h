#pragma once
// Help > User's Guide (and F1): the guide that is built into the program,
// in a window of its own beside the main window, at most one.
#include <QWidget>

class QTextBrowser;

class UsersGuideWindow : public QWidget {
  Q_OBJECT
 public:
  // The guide's text in `guide` (Markdown).
  UsersGuideWindow(const QString& guide, QWidget* parent);
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
};

// The guide as the program carries it (Markdown); empty when it is missing.
QString UsersGuideText();
// Shows the guide window in front, making it first; null after telling the
// user that the guide is missing.
UsersGuideWindow* ShowUsersGuide();
// The guide window, or null when it is not open.
UsersGuideWindow* FindUsersGuide();
