#pragma once
// The alert box: a modal question or notice with up to four buttons, laid
// out in the toolkit's cells (toolkit::CellWidth x CellHeight).
#include <QDialog>
#include <QRect>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

// Where everything of an alert box goes. Cells for the box and the text,
// tenths of a cell for icons and buttons (relative to the box's client area).
struct AlertGeometry {
  int widthCells = 0, heightCells = 0;   // W x H
  int leftCells = 0, topCells = 0;       // on the screen
  QRect textCells;                       // column 9, row 1, ...
  QRect iconTenths, letterIconTenths;    // the question/exclamation icon, the letter icon
  std::vector<QRect> buttonTenths;       // index 0 = button 1; the height is one cell
};

// `buttonTextWidths` are the display widths of the button texts in pixels,
// button 1 first (1 to 4 of them, or none for a box without buttons).
// `screenColumns`/`screenRows` give the screen's centre cell.
AlertGeometry ComputeAlertGeometry(const std::string& text, const std::vector<int>& buttonTextWidths, int cellWidth,
                                   int screenColumns, int screenRows);

// The cells are the average character's: most texts are wider. The box grows
// from its cell geometry until the text fits on the screen it is shown on
// (wider up to 90 cells, then taller up to most of the screen's height);
// only a text longer than that scrolls.
class AlertBox : public QDialog {
  Q_OBJECT
 public:
  // `information`: the information icon on a one-button box (a notice of
  // something good or expected) instead of the exclamation icon.
  // `defaultButton` (1 to the number of buttons) takes the focus and Return;
  // 0 gives the highest-numbered button.
  AlertBox(const std::string& text, const std::vector<std::string>& buttons, QWidget* parent = nullptr,
           bool information = false, int defaultButton = 0);
  // The number of the button chosen; 1 when closed any other way.
  int Result() const { return result_; }
  // The geometry in cells, before the box grew to fit its text.
  const AlertGeometry& Geometry() const { return geometry_; }
  // The field that shows the text.
  QPlainTextEdit* TextField() const { return field_; }
  // Which of the style's icons the box shows.
  int IconKind() const { return iconKind_; }
  // Button `number` (1 to 4), null when the box has fewer.
  QPushButton* Button(int number) const;
  // Closes the box by itself after `seconds` (result 1) unless a button was
  // chosen before.
  void SetAutoDismiss(int seconds);
  // Runs the box until it closes; returns the result.
  int Run();

 private:
  AlertGeometry geometry_;
  std::vector<QPushButton*> buttons_;
  QPlainTextEdit* field_ = nullptr;
  int iconKind_ = 0;
  int result_ = 1;
};
