/*
 * Has the open message windows, then the composition windows, take up the screen font again.
 */
#include "message/screen_font_refresh.h"

#include "message/composition_window.h"
#include "message/message_window.h"

void ApplyScreenFontToOpenWindows() {
  for (MessageWindow* window : MessageWindows()) window->ApplyScreenFont();
  for (CompositionWindow* window : CompositionWindows()) window->ApplyScreenFont();
}
