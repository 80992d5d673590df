#pragma once
// What the order dialogs' windows share: the operator texts by number, the
// design font, and labels and buttons in the dialogs' look.

#include <QString>

class QLabel;
class QPushButton;
class QRect;
class QWidget;

// Language table 0; empty without a run-time context.
QString OperatorText(int number);

// The design font ("微软雅黑", mapped to the installed CJK font) at a pixel
// size, bold or not, given to the control.
void UseDesignFont(QWidget* control, int pixelSize, bool bold = false);

QLabel* MakeDialogLabel(QWidget* parent, const QString& name, const QRect& at, int pixelSize,
                        const QString& colour, int alignment, bool bold = false);
// A flat button that takes no focus, so that a scanner's keystrokes never
// press it; `colour` is its face.
QPushButton* MakeDialogButton(QWidget* parent, const QString& name, const QRect& at,
                              const QString& text, int pixelSize, const QString& colour);
