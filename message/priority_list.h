#pragma once
// The priority pop-up of message and composition windows: five items,
// Highest to Lowest, each with its small picture; choosing one sets the
// priority of the window's message.
#include <QComboBox>

struct Summary;
enum class Command : int;

class PriorityList : public QComboBox {
  Q_OBJECT
 public:
  PriorityList(QWidget* parent, Summary* summary);
  // Shows the summary's current priority.
  void ShowPriority();
  // Ctrl+1 ... Ctrl+5: selects the item and sets the priority.
  void ChoosePriority(int priority);
  // The commands Priority1 ... Priority5: true when `command` was one.
  bool TakeCommand(Command command);
  static QIcon PriorityIcon(int priority);

 private:
  Summary* summary_;
};

// Creates the pop-up for a window's message.
PriorityList* MakePriorityList(QWidget* window, Summary* summary);
