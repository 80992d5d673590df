/*
 * Runs the maker as a child process, waits up to 30 seconds and records its error output when it
 * exits badly.
 */
#include "payment/facestore/FaceSim.h"

#include <gtest/gtest.h>

#include <QProcess>

bool FaceSim::Make(const QStringList& arguments) {
  QProcess maker;
  maker.start(MakerPath(), arguments);
  if (!maker.waitForFinished(30000)) return false;
  if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0) {
    ADD_FAILURE() << maker.readAllStandardError().toStdString();
    return false;
  }
  return true;
}
