#pragma once
// A picture control: the picture stretched over the control, centred at its
// own size, or fitted into it keeping its proportions. Without a picture it
// shows its background colour, or nothing when it has none.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class TImageBox : public QWidget {
 public:
  enum class Mode { Stretch, Center, Fit };
  explicit TImageBox(QWidget* parent, Mode mode = Mode::Stretch);

  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return FPicture; }
  void SetMode(Mode mode);
  Mode PictureMode() const { return FMode; }
  void SetBackground(const QColor& colour);
  // Drawn over the picture on every paint (the corner brackets of the
  // display's background).
  void SetOverPaint(std::function<void(QPainter&)> paint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FPicture;
  Mode FMode;
  QColor FBackground;
  std::function<void(QPainter&)> FOverPaint;
};
