#pragma once
// Reachability of the database host, as the network check asks for it.

#include <QString>

// True when the text is an IPv4 address as inet_addr reads it: one to four
// parts, each decimal, octal (leading 0) or hex (0x); 255.255.255.255 is
// inet_addr's error value and so counts as invalid.
bool IsValidIP(const QString& text);

class Tping {
 public:
  Tping() = default;
  virtual ~Tping() = default;
  // Sends nothing and counts every host as reachable; `info` is left as it
  // is.
  bool Ping(const QString& host, QString& info);
};
