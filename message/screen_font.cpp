#include "message/screen_font.h"

#include "app/settings.h"
#include "resources/string_ids.h"

namespace {
constexpr int kFallbackPointSize = 10;
}  // namespace

QFont MessageScreenFont() {
  QFont font(QString::fromUtf8(LoadText(kSettingScreenFont) ? LoadText(kSettingScreenFont) : ""));
  // The usual family is a Windows one; a fixed-pitch face stands in for it.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  int size = GetSettingNumber(kSettingScreenFontSize);
  font.setPointSize(size > 0 ? size : kFallbackPointSize);
  return font;
}
