#pragma once
// The screens were designed with the font "微软雅黑" (and its light cut),
// which Debian does not have. MapDesignFonts points both names at the
// installed CJK font once, so the design's family can be asked for as it
// stands. GUI thread, once an application object exists.

#include <QFont>
#include <QString>

void MapDesignFonts();
QString DesignFontFamily();       // "微软雅黑"
QString DesignLightFontFamily();  // "微软雅黑 Light"

// The design font at a size given in points, fixed in pixels as a screen of
// 96 dots an inch shows it, so that a picture's own resolution never changes
// the size of what is drawn on it.
QFont DesignFont(int points);
int PointsAsPixels(int points);
