/*
 * Supplies the design's fonts at fixed pixel sizes. DesignFont registers the substitutes itself
 * before it builds a font, so callers need no earlier set-up call.
 */
#include "checkout/display/DisplayFonts.h"

#include <QStringList>

#include <mutex>

QString DesignFontFamily() { return QStringLiteral("微软雅黑"); }
QString DesignLightFontFamily() { return QStringLiteral("微软雅黑 Light"); }

void MapDesignFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    // fonts-wqy-zenhei, which the installation brings; the Noto cut where a
    // site put that instead.
    const QStringList installed = {QStringLiteral("WenQuanYi Zen Hei"),
                                   QStringLiteral("Noto Sans CJK SC")};
    QFont::insertSubstitutions(DesignFontFamily(), installed);
    QFont::insertSubstitutions(DesignLightFontFamily(), installed);
  });
}

// Adding 36, half the divisor, rounds to the nearest pixel: 20 points give 1956 / 72 = 27, where
// the exact value is 26.67.
int PointsAsPixels(int points) { return (points * 96 + 36) / 72; }

QFont DesignFont(int points) {
  MapDesignFonts();
  QFont font(DesignFontFamily());
  font.setPixelSize(PointsAsPixels(points));
  return font;
}
