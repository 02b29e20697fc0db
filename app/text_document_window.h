#pragma once
// A window that shows one text of its own (the Ph window): File > Save As
// writes that text, File > Print prints it as one document named and
// headed by the window's title.
#include <string>

class TextDocumentWindow {
 public:
  virtual std::string DocumentTitle() const = 0;
  // CR LF line ends, as stored text.
  virtual std::string DocumentText() const = 0;

 protected:
  ~TextDocumentWindow() = default;
};
