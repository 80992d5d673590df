#pragma once
// The payment details note: for a few seconds, the amounts of a payment the
// operator settled at the checkout. A plain window at the centre of the
// screen, shown without waiting; it closes itself when its time is up or
// when it is clicked, and frees itself then.
//
// The checkout calls ShowPaymentNote with the note text
// "%s|%.2f|%.2f|%.2f|%.2f|%.2f|%s": items, total, rounded off, receivable,
// paid, change, payment method.

#include <QDialog>
#include <QString>
#include <QTimer>

class QFrame;
class QLabel;

class TFormNote : public QDialog {
  Q_OBJECT

 public:
  explicit TFormNote(QWidget* parent = nullptr);

  // The time from now (or from its showing, when that comes later) until
  // the note closes itself.
  void SetCloseTime(int milliseconds);
  // Sets the captions and the values of the note text. With fewer than
  // seven fields the timer stops, the note closes and nothing is filled:
  // false, and the note is not to be shown.
  bool ShowNote(const QString& text);

  // The window's one panel; a click or a double click closes the note.
  QFrame* pnl1 = nullptr;
  QLabel* lbl_Title = nullptr;
  // Caption and value of: items, total price, rounded off, receivable,
  // paid, change, payment method.
  QLabel* lbl_Caption[7] = {};
  QLabel* lbl_Value[7] = {};
  QTimer tmr1;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tmr1Timer();
};

// Makes and shows the note over `parent` (the checkout screen) for
// `closeMs` milliseconds. Nothing is shown, and nullptr returned, for a text
// of fewer than seven fields. The note frees itself when it closes: keep it
// in a QPointer.
TFormNote* ShowPaymentNote(QWidget* parent, const QString& text, int closeMs = 5000);
