#pragma once
// The wait box: a small semi-transparent window shown around a long
// operation. TShowMsg shows it when made and closes it when it goes, so a
// box can never stay behind when the operation ends in an error.

#include "shell/FrmBase.h"

class QLabel;

class TfrmMSG : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmMSG(QWidget* parent = nullptr);
  QLabel* lbl_Info = nullptr;
};

class TShowMsg {
 public:
  // Shows the box with the text and returns it; the caller closes it.
  static TfrmMSG* ShowMsg(const QString& text);
  static void CloseMsg(TfrmMSG* box);

  explicit TShowMsg(const QString& text) : FBox(ShowMsg(text)) {}
  ~TShowMsg() { CloseMsg(FBox); }
  TShowMsg(const TShowMsg&) = delete;
  TShowMsg& operator=(const TShowMsg&) = delete;

  TfrmMSG* Box() const { return FBox; }

 private:
  TfrmMSG* FBox;
};
