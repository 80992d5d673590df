#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1
// made with the openssl command-line tool, for tests of TLS peers.

#include <QString>

struct TestCerts {
  QString caCert;      // PEM of the CA
  QString serverCert;  // PEM, subject alternative name IP:127.0.0.1 only
  QString serverKey;   // PEM, unencrypted
  QString otherCaCert; // PEM of an unrelated CA that signed nothing here
};

// Makes the files in `folder`; false (with the tool's output on stderr) when
// openssl is missing or fails.
bool MakeTestCerts(const QString& folder, TestCerts& out);
