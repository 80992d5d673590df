#pragma once
// The display's pictures are installation files a site may replace. One
// that is missing leaves its control as designed; one that is there but does
// not decode does the same and is logged once per file, so a damaged advert
// cannot fill the log every five seconds.

#include <QImage>
#include <QSize>
#include <QString>

// The picture in the file, or a null image when it is not a readable
// regular file. A picture larger than `fitInto` (when given) is decoded
// straight to that size, so a huge file never needs its full-size pixels.
QImage LoadDisplayPicture(const QString& file, QSize fitInto = {});
