#pragma once
// The Ph window (WindowKind 9, at most one): the server and command fields,
// the Ph and Finger buttons and the read-only answer of the last lookup.
// Enter in a field runs the button used last (the FingerDefault switch).
#include <string>

#include "app/toolkit.h"
#include "app/text_document_window.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class PhWindow : public toolkit::MdiChild, public TextDocumentWindow {
  Q_OBJECT
 public:
  enum Lookup { kPh = 1, kFinger = 2 };
  static constexpr int kKind = 9;

  PhWindow();

  QLineEdit* ServerField() const { return server_; }
  QLineEdit* CommandField() const { return command_; }
  QPushButton* Button(Lookup lookup) const { return lookup == kPh ? ph_ : finger_; }
  QPlainTextEdit* Result() const { return result_; }

  // What a button does: the lookup with the command text, its answer shown.
  void RunLookup(Lookup lookup);
  // Enter in either field.
  void RunDefaultLookup();

  int HandleEvent(const toolkit::Event& event) override;
  bool DescribeOpenWindow(OpenWindowRecord& record) override;
  std::string DocumentTitle() const override;
  std::string DocumentText() const override { return shown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowDefaultButton();
  void Layout();

  QLabel* serverPrompt_;
  QLineEdit* server_;
  QLabel* commandPrompt_;
  QLineEdit* command_;
  QPushButton* ph_;
  QPushButton* finger_;
  QPlainTextEdit* result_;
  std::string shown_;  // the answer shown, CR LF line ends
};

// Opens the window, or brings the open one to the front (restoring it when
// minimised); `state` uses the "Open Windows" bits (128 minimised). Returns it.
PhWindow* OpenPhWindow(int state);
// The open Ph window, or null.
PhWindow* FindPhWindow();
