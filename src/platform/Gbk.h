#pragma once
// Code page 936 at the edges of the program: files, logs, queue records and
// the card configuration hold GBK bytes; everything inside is QString.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

QByteArray GbkEncode(QStringView text);
QString GbkDecode(QByteArrayView bytes);

// Length of the longest prefix of `bytes` that fits into `capacity` bytes
// without splitting a double-byte character.
qsizetype GbkFitLength(QByteArrayView bytes, qsizetype capacity);

// The text as GBK, cut to at most `capacity` bytes at a character boundary.
QByteArray GbkCut(QStringView text, qsizetype capacity);

}  // namespace platform
