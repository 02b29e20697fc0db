#include "app/toolkit.h"

#include <QAbstractButton>
#include <QCloseEvent>

namespace toolkit {

Window::Window(QWidget* parent) : QWidget(parent) {}

int Window::HandleEvent(const Event& event) {
  if (event.type == kRedisplay) update();
  return event.type;
}

int Window::Send(int type, QObject* component, int number) { return HandleEvent(Event{type, component, number}); }

void Window::ConnectChosen(QAbstractButton* button, int number) {
  connect(button, &QAbstractButton::clicked, this, [this, button, number] { Send(kChosen, button, number); });
}

void Window::closeEvent(QCloseEvent* event) {
  if (Send(kClose) == -1)
    event->ignore();
  else
    event->accept();
}

}  // namespace toolkit
