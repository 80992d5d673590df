/*
 * Builds a small certificate chain by running openssl step by step in one folder: two self-signed
 * authorities, a server key with its signing request, and the server certificate signed by the
 * first authority. Each step reads files the earlier ones left, so the order matters and the first
 * failure ends the work.
 */
#include "support/TestCerts.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

// Running inside `folder` lets the arguments use bare file names. A missing openssl also fails the
// wait, so it takes the same path as a bad exit code.
bool Openssl(const QString& folder, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "openssl %s failed: %s\n", qPrintable(args.join(' ')),
                 p.readAll().constData());
    return false;
  }
  return true;
}

bool MakeCa(const QString& folder, const QString& name) {
  // -nodes leaves the key unencrypted; otherwise openssl would ask for a passphrase.
  return Openssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=" + name, "-keyout", name + ".key", "-out",
                          name + ".pem"});
}

}  // namespace

bool MakeTestCerts(const QString& folder, TestCerts& out) {
  QDir().mkpath(folder);
  QFile ext(folder + "/server.ext");
  if (!ext.open(QIODevice::WriteOnly)) return false;
  // Clients connect by address, so the address has to be in the alternative names as an IP entry.
  ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  // openssl reads this file in the signing step, so it has to be flushed by then.
  ext.close();
  if (!MakeCa(folder, "testca") || !MakeCa(folder, "otherca")) return false;
  if (!Openssl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                        "-keyout", "server.key", "-out", "server.csr"}))
    return false;
  if (!Openssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "testca.pem", "-CAkey",
                        "testca.key", "-CAcreateserial", "-days", "2", "-extfile",
                        "server.ext", "-out", "server.pem"}))
    return false;
  // `out` is filled only after every step has worked; on failure it is left as it was.
  out.caCert = folder + "/testca.pem";
  out.otherCaCert = folder + "/otherca.pem";
  out.serverCert = folder + "/server.pem";
  out.serverKey = folder + "/server.key";
  return true;
}
