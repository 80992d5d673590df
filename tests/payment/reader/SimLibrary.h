#pragma once
// The simulated card reader library as the tests drive it: the same file the
// reader loads, reset to no card and every port answering 0.

#include "support/SimControlLibrary.h"

class SimLibrary : public SimControlLibrary {
 public:
  SimLibrary() : SimControlLibrary(Path()) {}

  static QString Path() { return QStringLiteral(CARDREADER_SIM_LIB); }

  nlohmann::json Card() { return State()["card"]; }
};
