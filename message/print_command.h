#pragma once
// File > Print and File > Print Setup: the print dialogs over a printer
// chosen once and kept for the rest of the run, then one print document per
// message of the active window (the selected messages of a mailbox window,
// the message or composition in front).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "message/print_job.h"

class QPrinter;

class Printing {
 public:
  // How the user is asked: the Print dialog (false when cancelled) and the
  // Print Setup dialog. Tests put scripted ones in place.
  struct Dialogs {
    std::function<bool(QPrinter&)> print;
    std::function<void(QPrinter&)> setup;
  };

  Printing();
  ~Printing();

  void SetDialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }

  // File > Print for the active window; nothing for kinds that have no text.
  void PrintCommand();
  void PrintSetupCommand();

 private:
  QPrinter& Printer();
  // Prints each document in turn as its own document; stops at the first
  // that fails or is aborted with Escape.
  void PrintDocuments(const std::vector<std::function<std::optional<PrintDocument>()>>& documents);

  std::unique_ptr<QPrinter> printer_;  // none until the first dialog
  Dialogs dialogs_;
};

// Makes `printing` the handler of Print and Print Setup; the handlers keep it.
void RegisterPrinting(std::shared_ptr<Printing> printing);
