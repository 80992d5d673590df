#pragma once
// What the checkout screen hands to the customer display's code without
// linking it: the overlay drawing and the display's picture. main.cpp
// installs them when both are built in; unset, the picture stays unmarked
// and no display gets it.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

struct TCheckoutHooks {
  // Draws the overlay document (the regions' squares and labels) on the
  // picture; false when the document does not read (picture unchanged).
  std::function<bool(const QString& overlayText, QImage& picture)> drawDishLabels;
  // The marked (or live) tray picture for the customer display.
  std::function<void(const QImage& picture)> setTrayPicture;
  // The size the customer display shows the tray picture at (its img_EKTO);
  // an empty size while there is no display.
  std::function<QSize()> trayPictureSize;
};

TCheckoutHooks& CheckoutHooks();
