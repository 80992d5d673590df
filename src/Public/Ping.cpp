/*
 * The inet_addr call decides what counts as an address, while Ping ignores both arguments.
 */
#include "Public/Ping.h"

#include <arpa/inet.h>

bool IsValidIP(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return ::inet_addr(bytes.constData()) != INADDR_NONE;
}

bool Tping::Ping(const QString& host, QString& info) {
  Q_UNUSED(host);
  Q_UNUSED(info);
  return true;
}
