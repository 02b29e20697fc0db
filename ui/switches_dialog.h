#pragma once
// The Switches dialog (Special > Switches...): 28 on/off switches in seven
// groups (ui/switch_settings.h). Modal and of fixed size; it stores the
// switches only on OK, and then the Reply and queueing commands and the
// send buttons of open compositions follow their switches.
#include <QDialog>

#include <map>

#include "ui/switch_settings.h"

class QAbstractButton;
class QPushButton;

class SwitchesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SwitchesDialog(QWidget* parent = nullptr);

  // The box or radio button of a switch's setting; null for one not offered.
  // Its object name is the setting's key ("UseSignature", ...).
  QAbstractButton* SwitchButton(int settingId) const;
  SwitchStates Ticked() const;
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void Confirm();

  std::map<int, QAbstractButton*> buttons_;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The menu handler: shows the dialog, application-modal, and returns at
// once; a dialog already open is brought to the front instead. Returns the
// dialog, which deletes itself when closed.
SwitchesDialog* OpenSwitchesDialog();
