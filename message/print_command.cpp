#include "message/print_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>

#include "app/alerts.h"
#include "app/frame.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "mailtext/display_text.h"
#include "message/composition_window.h"
#include "message/header_text.h"
#include "message/message_text.h"
#include "message/shown_text.h"
#include "message/message_window.h"
#include "message/own_address.h"
#include "message/save_as_command.h"
#include "resources/string_ids.h"
#include "store/summary.h"
#include "store/toc.h"

namespace {

constexpr int kKindMailboxSelection = 2;

using DocumentSource = std::function<std::optional<PrintDocument>()>;

// Every document's footer names the user it was printed for.
PrintDocument Document(std::string name, std::string header, std::string text) {
  std::optional<std::string> own = OwnAddress();
  return {std::move(name), std::move(header), FormatText(kTextPrintedFor, own ? own->c_str() : ""), std::move(text)};
}

PrintDocument MessageDocument(Summary* summary, std::string text) {
  return Document(SubjectOrDefault(summary ? summary->Subject() : ""), summary ? SummaryTitle(summary) : "",
                  std::move(text));
}

bool ShowPrintDialog(QPrinter& printer) {
  QPrintDialog dialog(&printer, TheMainWindow());
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setMinMax(1, PrintRange::kLastPossiblePage);
  return dialog.exec() == QDialog::Accepted;
}

void ShowPageSetupDialog(QPrinter& printer) {
  QPageSetupDialog dialog(&printer, TheMainWindow());
  dialog.exec();
}

// With several messages printed to one PDF file each after the first gets
// its own numbered file, since a new document would overwrite the last.
QString NumberedOutputFile(const QString& path, size_t index) {
  if (index == 0 || path.isEmpty()) return path;
  QFileInfo info(path);
  QString numbered = info.completeBaseName() + "-" + QString::number(index + 1);
  if (!info.suffix().isEmpty()) numbered += "." + info.suffix();
  return info.dir().filePath(numbered);
}

// Escape while printing: the key reaches the user interface only while the
// event loop runs, so pending events are taken between lines.
bool EscapePressed() {
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  return CurrentUserInterface().TakeCancelRequest();
}

}  // namespace

Printing::Printing() : dialogs_{ShowPrintDialog, ShowPageSetupDialog} {}
Printing::~Printing() = default;

QPrinter& Printing::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

void Printing::PrintCommand() {
  std::vector<DocumentSource> documents;
  toolkit::MdiChild* active = ActiveChild();
  if (ActiveWindowKind() == kKindMailboxSelection && !OpenTocs.empty()) {
    for (Summary* summary : OpenTocs.front()->summaries)
      if (summary->selected)
        documents.push_back([summary]() -> std::optional<PrintDocument> {
          std::optional<ShownMessage> message = ReadShownMessage(summary, 1);
          if (!message) return std::nullopt;
          return MessageDocument(summary, message->shown.Utf8());
        });
  } else if (auto* message = dynamic_cast<MessageWindow*>(active)) {
    // As shown: with the window's header filtering and the user's edits.
    documents.push_back([message]() -> std::optional<PrintDocument> {
      return MessageDocument(message->MessageSummary(), StoredFromTyped(message->Body()->toPlainText()));
    });
  } else if (auto* textWindow = dynamic_cast<TextDocumentWindow*>(active)) {
    documents.push_back([textWindow]() -> std::optional<PrintDocument> {
      std::string title = textWindow->DocumentTitle();
      return Document(title, title, textWindow->DocumentText());
    });
  } else if (auto* composition = dynamic_cast<CompositionWindow*>(active)) {
    documents.push_back([composition]() -> std::optional<PrintDocument> {
      CompositionText text = composition->CurrentText();
      PrintDocument document = MessageDocument(composition->MessageSummary(), SaveAsText(text, true));
      // The field as typed, not the summary's subject from the last save.
      document.name = SubjectOrDefault(text.fields[kFieldSubject]);
      return document;
    });
  }
  if (documents.empty()) return;
  if (!dialogs_.print(Printer())) return;
  PrintDocuments(documents);
}

void Printing::PrintDocuments(const std::vector<DocumentSource>& documents) {
  QPrinter& printer = Printer();
  PrintRange range;
  if (printer.printRange() == QPrinter::PageRange) {
    range.firstPage = printer.fromPage();
    range.lastPage = printer.toPage() > 0 ? printer.toPage() : PrintRange::kLastPossiblePage;
  }
  // Copies are laid out here so that a PDF file gets them as a printer does.
  range.copies = printer.copyCount();
  printer.setCopyCount(1);
  QString outputFile = printer.outputFileName();

  ProgressOpen();
  CurrentUserInterface().WatchForCancel(true);
  for (size_t i = 0; i < documents.size(); ++i) {
    std::optional<PrintDocument> document = documents[i]();
    if (!document) break;
    printer.setOutputFileName(NumberedOutputFile(outputFile, i));
    printer.setDocName(QString::fromStdString(document->name));
    PrintJob job(&printer, range);
    job.SetAbortCheck(EscapePressed);
    if (job.Print(*document) == 1) continue;
    // An abandoned PDF file is a broken one; a printer drops the job itself.
    if (job.Aborted() && !printer.outputFileName().isEmpty()) QFile::remove(printer.outputFileName());
    break;
  }
  CurrentUserInterface().WatchForCancel(false);
  ProgressClose();
  printer.setOutputFileName(outputFile);
  printer.setCopyCount(range.copies);
}

void Printing::PrintSetupCommand() { dialogs_.setup(Printer()); }

void RegisterPrinting(std::shared_ptr<Printing> printing) {
  SetCommandHandler(Command::Print, [printing] { printing->PrintCommand(); });
  SetCommandHandler(Command::PrintSetup, [printing] { printing->PrintSetupCommand(); });
}
