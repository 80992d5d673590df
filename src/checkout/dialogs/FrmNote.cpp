/*
 * Shows the amounts of a payment in a window that closes and deletes itself. ShowPaymentNote
 * creates the note, starts its timer, fills the labels from the text and shows it without
 * blocking. The single-shot timer and a click on the panel both end in close(), and
 * WA_DeleteOnClose then frees the object. A text that cannot be read stops this sequence before
 * anything is shown. The three arrays of seven, for caption numbers, label names and values, are
 * matched by index and must keep the same order.
 */
#include "checkout/dialogs/FrmNote.h"

#include "Public/GuiRoutines.h"
#include "checkout/dialogs/DialogParts.h"
#include "checkout/dialogs/DialogRules.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>

namespace {

// The rows top to bottom, by their caption's language text: items, total
// price, rounded off, receivable, paid, change, payment method.
constexpr int kCaptionTexts[7] = {120, 122, 91, 89, 90, 92, 123};
// Language text numbers, looked up through OperatorText at each ShowNote.
constexpr int kTitleText = 109;
constexpr int kCurrencyText = 22;

}  // namespace

TFormNote::TFormNote(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormNote"));
  // Shown while the operator goes on: the keyboard and the scanner stay
  // with the checkout.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The note must be created with new: closing it deletes it, and callers' plain pointers then
  // dangle.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(381, 499);

  pnl1 = new QFrame(this);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setGeometry(0, 0, 381, 499);
  pnl1->setStyleSheet(
      QStringLiteral("#pnl1 { background: white; border: 2px solid #1d3f72; }"));
  // The panel covers the whole window and would receive the clicks itself, so they are caught by a
  // filter.
  pnl1->installEventFilter(this);

  lbl_Title = MakeDialogLabel(pnl1, QStringLiteral("lbl_Title"), QRect(0, 18, 381, 48), 28,
                              QStringLiteral("#1d3f72"), Qt::AlignCenter, true);
  const char* names[7] = {"Items", "Total", "Rounded", "Receivable", "Paid", "Change", "Method"};
  for (int i = 0; i < 7; ++i) {
    // Rows 4 and 5, paid and change, are set larger, bold and red.
    const bool large = i == 4 || i == 5;
    // Rows are 54 pixels apart: row 4 starts at 82 + 216 = 298, and row 6 at 406.
    const int top = 82 + 54 * i;
    lbl_Caption[i] = MakeDialogLabel(pnl1, QStringLiteral("lbl_%1Caption").arg(names[i]),
                                     QRect(16, top, 160, 44), 20, QStringLiteral("#5f6b7a"),
                                     Qt::AlignRight | Qt::AlignVCenter);
    lbl_Value[i] = MakeDialogLabel(pnl1, QStringLiteral("lbl_%1").arg(names[i]),
                                   QRect(180, top, 190, 44), large ? 30 : 22,
                                   large ? QStringLiteral("#e03131") : QStringLiteral("#1f2933"),
                                   Qt::AlignLeft | Qt::AlignVCenter, large);
    // Clicks on the labels are the panel's too.
    lbl_Caption[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_Value[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  lbl_Title->setAttribute(Qt::WA_TransparentForMouseEvents);

  tmr1.setSingleShot(true);
  // The default for a note whose SetCloseTime was not called; start(milliseconds) replaces this
  // interval.
  tmr1.setInterval(5000);
  connect(&tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
}

void TFormNote::SetCloseTime(int milliseconds) {
  tmr1.start(milliseconds);
}

bool TFormNote::ShowNote(const QString& text) {
  const QString colon = QStringLiteral("：");
  lbl_Title->setText(OperatorText(kTitleText) + colon);
  for (int i = 0; i < 7; ++i) lbl_Caption[i]->setText(OperatorText(kCaptionTexts[i]) + colon);
  const auto values = ReadNoteText(text, OperatorText(kCurrencyText));
  if (!values) {
    // SetCloseTime may already have started the timer, so it is stopped before closing.
    tmr1.stop();
    close();
    return false;
  }
  // Follows the order of kCaptionTexts; swapping two entries would put an amount beside the wrong
  // caption.
  const QString* shown[7] = {&values->items,      &values->total, &values->roundedOff,
                             &values->receivable, &values->paid,  &values->change,
                             &values->method};
  for (int i = 0; i < 7; ++i) lbl_Value[i]->setText(*shown[i]);
  return true;
}

void TFormNote::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window, and must neither move the note nor restart its time.
  if (event->spontaneous()) return;
  CenterFormOnMonitor(this, 0);
  // A note is never left on the screen for good.
  if (!tmr1.isActive()) tmr1.start();
}

bool TFormNote::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnl1 &&
      (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)) {
    close();
    // Returning true ends the handling here, so the panel does not process the click after
    // close().
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFormNote::tmr1Timer() {
  tmr1.stop();
  close();
}

TFormNote* ShowPaymentNote(QWidget* parent, const QString& text, int closeMs) {
  auto* note = new TFormNote(parent);
  note->SetCloseTime(closeMs);
  if (!note->ShowNote(text)) {
    // Never shown: freed now rather than by the event loop.
    delete note;
    return nullptr;
  }
  note->show();
  return note;
}
