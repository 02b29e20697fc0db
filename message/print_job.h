#pragma once
// Laying out printed pages: a boxed header and footer with the page number on
// every page, the body word-wrapped in the printer font, a page range and
// copies. Draws through QPainter on any paged device, so a PDF writer stands
// in for a printer without a display. No widgets.
#include <functional>
#include <string>

#include <QFont>

class QPagedPaintDevice;

// What the Print dialog chose. Pages outside [firstPage, lastPage] are laid
// out but not drawn, so the numbers of the printed ones stay right.
struct PrintRange {
  static constexpr int kLastPossiblePage = 65535;
  int firstPage = 1;
  int lastPage = kLastPossiblePage;
  int copies = 1;
};

// One printed document: its name (in messages and the progress window),
// header and footer texts, and the stored bytes of its text (CR LF, CR or LF
// line ends; shown as UTF-8 when valid, else Windows-1252).
struct PrintDocument {
  std::string name;
  std::string header;
  std::string footer;
  std::string text;
};

// The printer fonts from PrinterFont and PrinterFontSize (12 points when the
// setting is below 1): normal (index 0) and bold.
QFont PrinterFont(bool bold);

class PrintJob {
 public:
  // `device` is not owned and must outlive the job.
  PrintJob(QPagedPaintDevice* device, PrintRange range);

  // Asked between lines; true abandons the document silently.
  void SetAbortCheck(std::function<bool()> abortRequested) { abortRequested_ = std::move(abortRequested); }

  // Prints the document `range.copies` times, each copy whole, as one
  // document on the device, showing progress text 2201. Returns 1; -1 after
  // an abort (no alert) or a failure, for which the one alert "<cause> for
  // document '<name>'." has been shown (cause 2202 when the device cannot be
  // started, e.g. an unwritable PDF path, 2203 when a page cannot be ejected).
  int Print(const PrintDocument& document);
  // True when the last Print ended by the abort check.
  bool Aborted() const { return aborted_; }

 private:
  QPagedPaintDevice* device_;
  PrintRange range_;
  std::function<bool()> abortRequested_;
  bool aborted_ = false;
};
