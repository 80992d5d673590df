#pragma once
// The simulated face engine library as the tests drive it (the same file the
// engine loader loads), and its maker, which writes a person's pictures and
// feature file.

#include "support/SimControlLibrary.h"

#include <QStringList>

class FaceSim : public SimControlLibrary {
 public:
  FaceSim() : SimControlLibrary(Path()) {}

  static QString Path() { return QStringLiteral(FACE_ENGINE_SIM_LIB); }
  static QString MakerPath() { return QStringLiteral(FACE_SIM_MAKER); }

  // Runs the maker with the arguments; true when it succeeded.
  static bool Make(const QStringList& arguments);
};
