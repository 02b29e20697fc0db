#pragma once
// The Special menu's dialogs inside the frame, for the dialog tests: the
// windows registered, the dialogs opened through their commands, fields
// typed into by the key of their setting, buttons clicked.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <string>

#include "app/frame.h"
#include "net/register_windows.h"
#include "store/register_windows.h"
#include "tests/message/windows_fixture.h"
#include "ui/configuration_dialog.h"
#include "ui/register_windows.h"
#include "ui/switches_dialog.h"

class DialogsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    RegisterStoreWindows();
    RegisterNetWindows();
    RegisterUiWindows();
  }
  void TearDown() override {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(widget)) widget->close();
    Pump();
    WindowsTest::TearDown();
  }
  ConfigurationDialog* OpenConfiguration() {
    EXPECT_TRUE(ChooseCommand(Command::Configuration));
    Pump();
    auto* dialog = qobject_cast<ConfigurationDialog*>(QApplication::activeModalWidget());
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  SwitchesDialog* OpenSwitches() {
    EXPECT_TRUE(ChooseCommand(Command::Switches));
    Pump();
    auto* dialog = qobject_cast<SwitchesDialog*>(QApplication::activeModalWidget());
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  static void SetField(QDialog* dialog, const char* key, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(key);
    ASSERT_NE(field, nullptr) << key;
    field->setText(text);
  }
  // Clicks and lets the dialog go; true when it closed.
  static bool Click(QPushButton* button) {
    QPointer<QWidget> dialog = button->window();
    QTest::mouseClick(button, Qt::LeftButton);
    Pump();
    return !dialog || !dialog->isVisible();
  }
  std::string Ini() const { return ReadWholeFile(PathOf("VANTOR.INI")); }
};
