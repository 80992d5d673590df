#pragma once
// A picture button of the menus: a skin picture with its caption along the
// bottom. Disabled, it is drawn faded, so that the operator sees at once
// what is not available.

#include <QAbstractButton>
#include <QPixmap>

class TPngButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TPngButton(QWidget* parent = nullptr);

  // The normal picture; a button without one draws a plain tile.
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }
  // The caption sits below the picture (a tile) or beside it (a small
  // header button).
  void SetCaptionBeside(bool beside) { beside_ = beside; }

  QSize sizeHint() const override { return {160, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QPixmap picture_;
  QPixmap faded_;
  bool beside_ = false;
  bool hover_ = false;
};
