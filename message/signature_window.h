#pragma once
// The signature windows (WindowKind 7): each edits one of the two signature
// files of the data directory (1 "signatur.pcv", 2 "signatur.alt") in one
// text field of at most 4096 bytes as written (in the file's own character
// set and line ends).
#include <string>

#include "app/toolkit.h"
#include "message/signature_text.h"

class QPlainTextEdit;

class SignatureWindow : public toolkit::MdiChild {
  Q_OBJECT
 public:
  // The window of signature `number` (1 or 2) with the file's first 4096
  // bytes (the file is created empty when missing); null after telling the
  // user the file could not be opened or read.
  static SignatureWindow* Create(int number);
  ~SignatureWindow() override;

  int Number() const { return number_; }
  const std::string& Path() const { return path_; }
  QPlainTextEdit* Text() const { return text_; }
  bool IsChanged() const { return changed_; }
  // Writes the text to the file (through a temporary file beside it, so a
  // failed write leaves the old signature whole): 1, or -1 (reported; the
  // window stays changed).
  int Save();

  // toolkit::MdiChild
  int HandleEvent(const toolkit::Event& event) override;
  bool HandleCommand(Command command) override;
  bool HasUnsavedChanges() const override { return changed_; }
  bool DescribeOpenWindow(OpenWindowRecord& record) override;

 private:
  SignatureWindow(int number, std::string path, const SignatureText& text);

  int number_;
  std::string path_;
  SignatureForm form_;  // how the file is written, as it was read or last saved
  QPlainTextEdit* text_ = nullptr;
  bool changed_ = false;
};

// Window > Signature (number 1) and "Open Windows" records of kind 7: brings
// the open window of that number to the front (restored), or opens it with
// `state` (128 minimised, 64 maximised). Null when it could not be opened.
SignatureWindow* OpenSignatureWindow(int number, int state);
// The open window of signature `number`, or null.
SignatureWindow* FindSignatureWindow(int number);
// Registers Window > Signature and the re-opening of kind 7.
void RegisterSignatureWindows();
