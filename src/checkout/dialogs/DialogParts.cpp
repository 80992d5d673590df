/*
 * Supplies the order dialogs with texts, fonts, labels and buttons in one look. Both Make
 * functions hand the new control to its parent, which then owns and deletes it, place it at fixed
 * coordinates and set its font through UseDesignFont.
 */
#include "checkout/dialogs/DialogParts.h"

#include "Public/AppRunClass.h"
#include "checkout/display/DisplayFonts.h"

#include <QLabel>
#include <QPushButton>

QString OperatorText(int number) {
  return AppRunClass ? AppRunClass->GetLagDisplay(0, number) : QString();
}

void UseDesignFont(QWidget* control, int pixelSize, bool bold) {
  MapDesignFonts();
  QFont font(DesignFontFamily());
  // A pixel size keeps the text in step with the fixed geometry, whatever the screen's DPI.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  control->setFont(font);
}

QLabel* MakeDialogLabel(QWidget* parent, const QString& name, const QRect& at, int pixelSize,
                        const QString& colour, int alignment, bool bold) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(at);
  UseDesignFont(label, pixelSize, bold);
  label->setAlignment(Qt::Alignment(alignment));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
  return label;
}

QPushButton* MakeDialogButton(QWidget* parent, const QString& name, const QRect& at,
                              const QString& text, int pixelSize, const QString& colour) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(at);
  button->setFocusPolicy(Qt::NoFocus);
  // In a QDialog a push button is auto-default and could be pressed by Enter even without focus.
  button->setAutoDefault(false);
  UseDesignFont(button, pixelSize, true);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                     " border-radius: 8px; }"
                     "QPushButton:pressed { background: #22364f; }")
          .arg(colour));
  return button;
}
