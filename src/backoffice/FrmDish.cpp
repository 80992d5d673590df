/*
 * Shows the dishes of the chosen day and meal in a grid of four by four cells and opens the sample
 * editor for one of them. A filter click runs ShowData, then Reload, which refills FList, then
 * ShowPage, which puts one page into the cells. The cells are built once and refilled for each
 * page; each collect button carries its current dish id in its tool tip, where CollectClick reads
 * it. FPage changes only when a page is really shown or the list is reloaded.
 */
#include "backoffice/FrmDish.h"

#include "backoffice/FrmDishEdit.h"
#include "backoffice/ScreenParts.h"
#include "shell/menu/PngButton.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

// Windows colour values 8421504 and 3223857.
const QColor TfrmDish::kChosenFace = QColor(128, 128, 128);
// 3223857 is 0x313131, three equal channels of 49, so the byte order of the Windows value makes no
// difference.
const QColor TfrmDish::kOtherFace = QColor(49, 49, 49);

namespace {

constexpr int kCellWidth = 313;
constexpr int kCellHeight = 118;
constexpr int kCellGapX = 14;
constexpr int kCellGapY = 10;

// The list's panel with the base form's corner frame around it.
class TListPanel : public QWidget {
 public:
  // The form is borrowed, not owned; it is also the panel's parent in the one place that creates
  // it.
  TListPanel(TfrmBase* form, QWidget* parent) : QWidget(parent), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    form_->DrawCornerFrame(p, 2, 2, width() - 4, height() - 4);
  }

 private:
  TfrmBase* form_;
};

QPushButton* NavButton(QWidget* parent, const QRect& at, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(at);
  // A click leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  UseFont(button);
  return button;
}

}  // namespace

TfrmDish::TfrmDish(IShellUi& ui, TEKTO* engine, QWidget* parent)
    : TfrmBase(parent), FUi(ui), FEngine(engine) {
  SetUpScreen(this, QStringLiteral("frmDish"), QStringLiteral("菜品采集"));
  MakeControls();
  // Kept as a replaceable function, so CollectClick can be tried without a modal window. The id
  // must be set before exec(), since the editor's FormShow looks the dish up by it.
  OpenEditor = [this](const QString& dishId) {
    Tfrm_DishEdit editor(FUi, FEngine, this);
    editor.DishID = dishId;
    editor.exec();
  };
}

void TfrmDish::MakeControls() {
  MakeScreenFrame(this, QStringLiteral("商品管理"));
  PngBtn_Exit = MakeHeaderButton(this, true);
  PngBtn_Exit->setText(QStringLiteral("返回"));
  PngBtn_Exit->SetPicture(Skin(QStringLiteral("Default/Exit.png")));
  PngBtn_Load = MakeHeaderButton(this, false);
  PngBtn_Load->setText(QStringLiteral("加 载"));
  PngBtn_Load->SetPicture(Skin(QStringLiteral("REC/Refresh.png")));
  connect(PngBtn_Exit, &QAbstractButton::clicked, this, &TfrmDish::Act_Exit);
  connect(PngBtn_Load, &QAbstractButton::clicked, this, &TfrmDish::Act_Load);

  const QString dark = QStringLiteral("#1f2933");
  MakeLabel(this, QRect(40, 104, 60, 44), 20, dark, Qt::AlignVCenter | Qt::AlignLeft, true)
      ->setText(QStringLiteral("日期"));
  const char* const days[] = {"全 部", "今 日", "明 日"};
  for (int i = 0; i < 3; ++i) {
    // The panel's index is also its filter value, so the captions must stay in the order of the
    // day codes 0, 1 and 2; the meal panels below follow the same rule.
    auto* b = new TClickPanel(this, i);
    b->setGeometry(100 + i * 126, 104, 120, 44);
    b->setText(QString::fromUtf8(days[i]));
    // Passes the current meal along, so changing one filter keeps the other.
    connect(b, &TClickPanel::clicked, this, [this](int day) { ShowData(day, FMeal); });
    pb_dc[static_cast<size_t>(i)] = b;
  }
  MakeLabel(this, QRect(520, 104, 60, 44), 20, dark, Qt::AlignVCenter | Qt::AlignLeft, true)
      ->setText(QStringLiteral("餐段"));
  const char* const meals[] = {"全 部", "早 餐", "午 餐", "晚 餐"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new TClickPanel(this, i);
    b->setGeometry(580 + i * 126, 104, 120, 44);
    b->setText(QString::fromUtf8(meals[i]));
    connect(b, &TClickPanel::clicked, this, [this](int meal) { ShowData(FDay, meal); });
    pb_mc[static_cast<size_t>(i)] = b;
  }
  ColourFilters();

  pnl_List = new TListPanel(this, this);
  // The height is 4 * 118 + 3 * 10 + 20 = 522: four rows, three gaps and a margin of 10 above and
  // below.
  pnl_List->setGeometry(30, 160, kDesignWidth - 60, 4 * kCellHeight + 3 * kCellGapY + 20);
  for (int i = 0; i < kDishCellsPerPage; ++i) {
    TCell& c = Cells[static_cast<size_t>(i)];
    // Cells run row by row: i = 6 is column 2, row 1, so x = 10 + 2 * 327 = 664 and y = 10 + 128 =
    // 138.
    const int x = 10 + (i % 4) * (kCellWidth + kCellGapX);
    const int y = 10 + (i / 4) * (kCellHeight + kCellGapY);
    c.RPL_Dish = new QWidget(pnl_List);
    c.RPL_Dish->setObjectName(QStringLiteral("RPL_Dish_%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    c.RPL_Dish->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the white background isn't inherited by the labels
    // and the button inside it.
    c.RPL_Dish->setStyleSheet(
        QStringLiteral("#%1 { background: white; }").arg(c.RPL_Dish->objectName()));
    c.RPL_Dish->setGeometry(x, y, kCellWidth, kCellHeight);
    c.RPL_img = new QWidget(c.RPL_Dish);
    c.RPL_img->setObjectName(QStringLiteral("RPL_img_%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    c.RPL_img->setAttribute(Qt::WA_StyledBackground);
    c.RPL_img->setStyleSheet(
        QStringLiteral("#%1 { background: #dfe5ee; }").arg(c.RPL_img->objectName()));
    c.RPL_img->setGeometry(10, 9, 100, 100);
    c.img_dish = new QLabel(c.RPL_img);
    c.img_dish->setGeometry(0, 0, 100, 100);
    c.img_dish->setScaledContents(true);
    c.lbl_dishname = MakeLabel(c.RPL_Dish, QRect(122, 10, kCellWidth - 128, 36), 20, dark,
                               Qt::AlignVCenter | Qt::AlignLeft, true);
    c.lbl_dishprice =
        MakeLabel(c.RPL_Dish, QRect(122, 44, kCellWidth - 128, 30), 18, QStringLiteral("#c0392b"));
    c.btn_dish = NavButton(c.RPL_Dish, QRect(kCellWidth - 106, 76, 96, 34), QStringLiteral("采集"));
    // The lambda copies the button pointer, not the dish: the dish behind a button changes with
    // every page shown, while the button stays.
    QPushButton* button = c.btn_dish;
    connect(button, &QPushButton::clicked, this, [this, button] { CollectClick(button); });
    c.RPL_Dish->hide();
  }

  // With the panel 522 high this is 160 + 522 + 12 = 694, so the row moves along when the cell
  // height changes.
  const int navTop = 160 + pnl_List->height() + 12;
  btn_Previous = NavButton(this, QRect(480, navTop, 120, 44), QStringLiteral("上一页"));
  btn6 = NavButton(this, QRect(610, navTop, 80, 44), QStringLiteral("1"));
  btn_next = NavButton(this, QRect(700, navTop, 120, 44), QStringLiteral("下一页"));
  lbl_AllCount = MakeLabel(this, QRect(840, navTop, 200, 44), 20, dark);
  // Both stay off until ShowPage has a page to show.
  btn_Previous->setEnabled(false);
  btn_next->setEnabled(false);
  // FPage is read at the click, so the step starts from the page then on screen.
  connect(btn_Previous, &QPushButton::clicked, this, [this] { ShowPage(FPage - 1); });
  connect(btn_next, &QPushButton::clicked, this, [this] { ShowPage(FPage + 1); });
}

void TfrmDish::FormShow() {
  TfrmBase::FormShow();
  ShowData(0, 0);
}

void TfrmDish::ColourFilters() {
  for (TClickPanel* b : pb_dc) b->SetColors(b->Tag() == FDay ? kChosenFace : kOtherFace, Qt::white);
  for (TClickPanel* b : pb_mc) {
    b->SetColors(b->Tag() == FMeal ? kChosenFace : kOtherFace, Qt::white);
  }
}

void TfrmDish::ShowData(int day, int meal) {
  // Stored first, because ColourFilters and Reload take the filter from these fields.
  FDay = day;
  FMeal = meal;
  ColourFilters();
  Reload();
}

void TfrmDish::Reload() {
  // Set here because ShowPage returns before storing a page when the new list is empty; otherwise
  // the old page number would survive.
  FPage = 1;
  FList.Reload(FDay, FMeal);
  for (TCell& c : Cells) {
    SetRoundRegion(c.RPL_Dish, 20, 20);
    SetRoundRegion(c.RPL_img, 16, 16);
  }
  pnl_List->update();
  ShowPage(1);
  // The total for the filter, not the number of dishes on the page.
  lbl_AllCount->setText(QString::asprintf("%d", FList.Count()));
}

void TfrmDish::ShowPage(int page) {
  const TDishPage p = DishPage(page, FList.Count());
  // All cells are hidden first, so those a short last page doesn't fill stay hidden.
  for (TCell& c : Cells) c.RPL_Dish->hide();
  if (!p.shown) return;
  btn_Previous->setEnabled(p.previousEnabled);
  btn_next->setEnabled(p.nextEnabled);
  const QString folder = DishSampleFolder();
  for (int i = p.first; i < p.last; ++i) {
    const TwareItem& dish = FList.Dishes()[static_cast<size_t>(i)];
    // Subtracting the page's start maps list to cell: on page 2, position 16 goes to cell 0 and 19
    // to cell 3.
    TCell& c = Cells[static_cast<size_t>(i - p.first)];
    // Starts empty for each dish, so one without a picture file clears what the cell showed on the
    // previous page.
    QPixmap picture;
    // An id that could name a file outside the folder shows no picture.
    const QString file = DishPictureFile(folder, dish.DishID);
    if (DishIdUsable(dish.DishID) && QFile::exists(file)) picture.load(file);
    c.img_dish->setPixmap(picture);
    c.lbl_dishname->setText(dish.DishName);
    c.lbl_dishprice->setText(QStringLiteral("￥") + dish.DishPrice.Format2());
    // This is how the dish id reaches CollectClick, so the tool tip must hold the bare id and no
    // other text.
    c.btn_dish->setToolTip(dish.DishID);
    c.RPL_Dish->show();
  }
  FPage = page;
  btn6->setText(QString::asprintf("%d", page));
}

// Shows the current page again, which looks up the picture files anew, but doesn't refill FList;
// only a filter click or opening the screen does that.
void TfrmDish::Act_Load() { ShowPage(FPage); }

void TfrmDish::Act_Exit() { close(); }

void TfrmDish::CollectClick(QPushButton* button) {
  // The hidden cells can't be clicked, so the tool tip read here was set by the ShowPage that made
  // the cell visible.
  if (button && OpenEditor) OpenEditor(button->toolTip());
}
