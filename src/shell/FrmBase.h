#pragma once
// The base of the program's screens. Every screen is designed at a fixed
// size (1366 x 768 for the operator screens, 768 x 1366 for the customer
// display); the first time it is shown it scales the bounds and font sizes
// of all its controls to the monitor it belongs to.

#include "shell/FormScaling.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QPainter;

class TfrmBase : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmBase(QWidget* parent = nullptr);

  // Scales the form now (the show handler calls it); raises EAppException
  // when that fails.
  void AdaptResolution(int screenKind);
  // Sets the two factors for the kind and returns the font factor.
  double CalcScaleFactors(int screenKind);

  // Corner brackets around a rectangle, drawn with the painter (the form's
  // own paint handler passes its painter). Returns false.
  bool DrawCornerFrame(QPainter& painter, int left, int top, int width, int height);

  double FScaleX = 1.0;
  double FScaleY = 1.0;
  bool FAdapted = false;
  // 0 the primary monitor (landscape design), 1 the second, portrait one. A
  // form for the second monitor sets it before the base show handler runs.
  uint8_t FScreenKind = 0;

 protected:
  // Runs on every show the program makes (not on a restore by the window
  // manager). A form with its own show handler calls this one first.
  virtual void FormShow();
  void showEvent(QShowEvent* event) override;
  // Escape does nothing: a dialog would close on it, and the main menu's
  // closing ends the program. A screen that is to close on it says so in
  // its own handler.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct SavedBounds {
    QRect bounds;
    int fontSize = 0;
    bool pixelFont = false;
  };
  void SaveControlBounds(QWidget* control, std::vector<SavedBounds>& list);
  void ApplyScale(QWidget* control, const std::vector<SavedBounds>& list, size_t& index);

  TScaleFactors FFactors;
};

// Marks a control as filling its parent's client area: it follows the
// parent's size, and the scaling leaves its bounds alone (its children and
// font still scale).
void SetFillParent(QWidget* control);
bool IsFillParent(const QWidget* control);

// Gives the control rounded corners: its visible area becomes a rounded
// rectangle over its client area with corner ellipses rx wide and ry high.
void SetRoundRegion(QWidget* control, int rx, int ry);

// The monitors as the desktop lists them (the first is where the operator
// screens go).
std::vector<TMonitorInfo> CurrentMonitors();
