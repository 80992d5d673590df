#pragma once
// What the back-office screens share: the skin pictures, the language texts,
// the header with its title and buttons, a page control whose pages scale
// with the form, and a clickable panel for tabs and filters.

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

class IShellUi;
class QAbstractButton;
class TPngButton;

// The message boxes of the screens as the program shows them: on the screen,
// or written to the log when no one can see it.
IShellUi& BackOfficeUi();

// Language table 0.
QString LangText(int number);
// A picture of the skin folder Png/System/, or none when the file is not
// there.
QPixmap Skin(const QString& name);

// The theme gives edits, lists, boxes and buttons fonts of their own, which
// win over the form's; the screens' controls say theirs.
void UseFont(QWidget* control, int pixelSize = 18);

QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixelSize, const QString& color,
                  Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft, bool bold = false);

// A screen's window: its name, its caption, no frame (it covers its
// monitor), and the font its controls take unless they say theirs.
void SetUpScreen(QWidget* form, const QString& name, const QString& caption);

// Background and header of a screen designed at 1366 x `height`, with the
// title in the middle of the header.
struct TScreenFrame {
  QLabel* img_bg = nullptr;
  QLabel* img_Header = nullptr;
  QLabel* lbl_Title = nullptr;
};
TScreenFrame MakeScreenFrame(QWidget* form, const QString& title, int height = 768);
// A button of the header with its caption beside the picture: left (the
// return button) or right.
TPngButton* MakeHeaderButton(QWidget* form, bool left);

// Pages of which one shows at a time, with an optional row of tabs; plain
// widgets all the way down, so that the form's scaling reaches every page.
// Give it its bounds before the first page.
class TPageControl : public QWidget {
  Q_OBJECT

 public:
  explicit TPageControl(QWidget* parent = nullptr);
  // A new page with that tab caption.
  QWidget* AddPage(const QString& caption);
  void SetTabsVisible(bool visible);
  void SetActivePage(int index);
  int ActivePage() const { return active_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  QWidget* Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
  QAbstractButton* Tab(int index) const { return tabs_.at(static_cast<size_t>(index)); }

 private:
  // The pages and tabs take the control's size at the time; the form's
  // scaling moves them with it afterwards.
  void Layout();
  static constexpr int kTabHeight = 40;
  std::vector<QWidget*> pages_;
  std::vector<QAbstractButton*> tabs_;
  bool tabsVisible_ = true;
  int active_ = -1;
};

// A panel that reports clicks: the period tabs, the filter buttons. Its tag
// says which one it is.
class TClickPanel : public QLabel {
  Q_OBJECT

 public:
  explicit TClickPanel(QWidget* parent = nullptr, int tag = 0);
  int Tag() const { return tag_; }
  // Background and text colours.
  void SetColors(const QColor& background, const QColor& text);
  QColor Background() const { return background_; }
  QColor TextColor() const { return text_; }

 signals:
  void clicked(int tag);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int tag_;
  QColor background_;
  QColor text_;
};
