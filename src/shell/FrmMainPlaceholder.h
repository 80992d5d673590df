#pragma once
// The program's main window until the main menu is built: it only says so.
// Closing it ends the program like closing the main menu will.

#include "shell/FrmBase.h"

class QLabel;

class TfrmMainPlaceholder : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmMainPlaceholder(QWidget* parent = nullptr);
  QLabel* lbl_Title = nullptr;
  QLabel* lbl_Note = nullptr;
};
