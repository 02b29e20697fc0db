/*
 * Reads a rectangle from a position setting and, while its text still equals the built-in default,
 * scales it to the current size of the MDI area.
 */
#include "app/designed_rect.h"

#include <QMdiArea>

#include "app/main_window.h"
#include "app/settings.h"
#include "resources/strings.h"

namespace {

constexpr int kDesignedWidth = 640, kDesignedHeight = 480;

const char* BuiltInText(int id) {
  for (int i = 0; i < SettingDefinitionCount(); ++i)
    if (SettingDefinitions()[i].id == id) return SettingDefinitions()[i].defaultText;
  return nullptr;
}

}  // namespace

QRect PositionSettingRect(int id) {
  int left = 0, top = 0, right = 0, bottom = 0;
  GetSettingRect(id, left, top, right, bottom);
  // Both corners belong to a QRect, so left 0 and right 319 give a width of 320, which becomes 640
  // in an area 1280 wide.
  QRect rect(QPoint(left, top), QPoint(right, bottom));
  const char* builtIn = BuiltInText(id);
  MainWindow* main = TheMainWindow();
  if (!main || !builtIn || CompareSetting(id, builtIn, -1) != 0) return rect;
  QSize area = main->MdiArea()->viewport()->size();
  return QRect(left * area.width() / kDesignedWidth, top * area.height() / kDesignedHeight,
               rect.width() * area.width() / kDesignedWidth, rect.height() * area.height() / kDesignedHeight);
}
