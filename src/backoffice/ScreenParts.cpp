/*
 * Builds the widgets that the back-office screens are put together from, so that they share one
 * look. SetUpScreen and MakeScreenFrame prepare the form; labels, header buttons, pages and click
 * panels go on top. Qt stacks sibling widgets in order of creation, so the frame must be made
 * before whatever has to show above it. Pictures come through Skin, and a missing one leaves the
 * style sheet's colour in view. The widgets belong to the parent they are given, which deletes
 * them.
 */
#include "backoffice/ScreenParts.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "shell/FormScaling.h"
#include "shell/FrmBase.h"
#include "shell/ScreenUi.h"
#include "shell/menu/PngButton.h"

#include <QFile>
#include <QMouseEvent>
#include <QPushButton>

// One instance serves all callers; it is created on the first call and lives until the program
// ends.
IShellUi& BackOfficeUi() {
  static TScreenUi ui;
  return ui;
}

// Gives an empty string while there is no run-time context, so screens can be built without one.
QString LangText(int number) {
  return AppRunClass ? AppRunClass->GetLagDisplay(0, number) : QString();
}

// A missing file gives a null pixmap, which a label simply does not draw.
QPixmap Skin(const QString& name) {
  const QString path = TFilePath::SystemPngPath() + name;
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

// Works on a copy of the control's present font, so family and weight stay and only the size
// changes.
void UseFont(QWidget* control, int pixelSize) {
  QFont font = control->font();
  font.setPixelSize(pixelSize);
  control->setFont(font);
}

QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixelSize, const QString& color,
                  Qt::Alignment align, bool bold) {
  auto* label = new QLabel(parent);
  label->setGeometry(at);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(align);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
  return label;
}

void SetUpScreen(QWidget* form, const QString& name, const QString& caption) {
  form->setObjectName(name);
  form->setWindowTitle(caption);
  // Qt hides a visible window when its flags change, so this belongs before the form is shown.
  form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  UseFont(form);
}

TScreenFrame MakeScreenFrame(QWidget* form, const QString& title, int height) {
  TScreenFrame f;
  form->resize(kDesignWidth, height);
  f.img_bg = new QLabel(form);
  f.img_bg->setScaledContents(true);
  f.img_bg->setStyleSheet(QStringLiteral("background: #e9eef6;"));
  SetFillParent(f.img_bg);
  f.img_bg->setPixmap(Skin(QStringLiteral("backgroup.png")));
  f.img_Header = new QLabel(form);
  f.img_Header->setGeometry(0, 0, kDesignWidth, 88);
  f.img_Header->setScaledContents(true);
  f.img_Header->setStyleSheet(QStringLiteral("background: #1d3f72;"));
  f.img_Header->setPixmap(Skin(QStringLiteral("Header.png")));
  // Centred on the design width: 383 + 600 / 2 = 683, half of 1366.
  f.lbl_Title =
      MakeLabel(form, QRect(383, 18, 600, 52), 30, QStringLiteral("white"), Qt::AlignCenter, true);
  f.lbl_Title->setText(title);
  return f;
}

TPngButton* MakeHeaderButton(QWidget* form, bool left) {
  auto* button = new TPngButton(form);
  // The right button keeps the left one's margin: it starts 156 before the edge and is 136 wide,
  // which leaves 20.
  button->setGeometry(left ? 20 : kDesignWidth - 156, 18, 136, 52);
  button->SetCaptionBeside(true);
  return button;
}

TPageControl::TPageControl(QWidget* parent) : QWidget(parent) {}

// Tabs and pages are added in pairs and never removed, so one index fits both lists and the number
// captured by the click handler stays valid.
QWidget* TPageControl::AddPage(const QString& caption) {
  auto* tab = new QPushButton(caption, this);
  tab->setCheckable(true);
  tab->setFocusPolicy(Qt::NoFocus);
  tab->setStyleSheet(QStringLiteral(
      "QPushButton { background: #d5dde8; color: #1f2933; border: 1px solid #b5c2d3;"
      " border-bottom: none; border-top-left-radius: 6px; border-top-right-radius: 6px; }"
      "QPushButton:checked { background: white; color: #1d3f72; font-weight: bold; }"));
  UseFont(tab);
  const int index = static_cast<int>(pages_.size());
  connect(tab, &QPushButton::clicked, this, [this, index] { SetActivePage(index); });
  auto* page = new QWidget(this);
  // The style below selects by this name, so the border and background stay on the page and are
  // not inherited by the controls inside it.
  page->setObjectName(QStringLiteral("page%1").arg(index));
  page->setAttribute(Qt::WA_StyledBackground);
  page->setStyleSheet(
      QStringLiteral("#page%1 { background: white; border: 1px solid #b5c2d3; }").arg(index));
  tabs_.push_back(tab);
  pages_.push_back(page);
  Layout();
  // The first page becomes active (-1 turns into 0). Later calls apply the present choice again,
  // which hides the page just added.
  SetActivePage(active_ < 0 ? 0 : active_);
  return page;
}

void TPageControl::SetTabsVisible(bool visible) {
  tabsVisible_ = visible;
  Layout();
}

void TPageControl::SetActivePage(int index) {
  // An index out of range changes nothing; the page shown before stays.
  if (index < 0 || index >= PageCount()) return;
  active_ = index;
  for (int i = 0; i < PageCount(); ++i) {
    pages_[static_cast<size_t>(i)]->setVisible(i == index);
    auto* tab = static_cast<QPushButton*>(tabs_[static_cast<size_t>(i)]);
    // A click on the active tab has already unchecked it, as the button is checkable; this checks
    // it again.
    tab->setChecked(i == index);
  }
}

// Tabs stand 184 apart, so the third starts at 368. In a control 600 high the pages get 560 below
// the tabs, or the full 600 when the tabs are hidden.
void TPageControl::Layout() {
  const int top = tabsVisible_ ? kTabHeight : 0;
  const int tabWidth = 180;
  for (size_t i = 0; i < pages_.size(); ++i) {
    tabs_[i]->setGeometry(static_cast<int>(i) * (tabWidth + 4), 0, tabWidth, kTabHeight);
    tabs_[i]->setVisible(tabsVisible_);
    pages_[i]->setGeometry(0, top, width(), height() - top);
  }
}

TClickPanel::TClickPanel(QWidget* parent, int tag) : QLabel(parent), tag_(tag) {
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  QFont f = font();
  f.setPixelSize(20);
  f.setBold(true);
  setFont(f);
}

void TClickPanel::SetColors(const QColor& background, const QColor& text) {
  background_ = background;
  text_ = text;
  setStyleSheet(QStringLiteral("background: %1; color: %2;")
                    .arg(background.name(QColor::HexRgb), text.name(QColor::HexRgb)));
}

void TClickPanel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Qt sends the release to the widget that was pressed even when the pointer has left it, so the
  // position test lets the user cancel a click by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked(tag_);
  }
}
