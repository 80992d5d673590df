/*
 * Draws the checkout in one fixed-layout window and leaves its rules to TCheckoutCore. The
 * constructor builds the widgets, then creates the core with the screen as its view. From then on
 * the core's results come in through the Show and Set methods, which only change widgets, while
 * the cancel and exit buttons and a request to close go back to the core. OpenCheckoutScreen
 * gathers the core's environment from the program's globals and runs the screen modally, so one
 * screen and one core live per opening.
 */
#include "checkout/FrmWorking.h"

#include "Public/AppRunClass.h"
#include "Public/FilePath.h"
#include "checkout/SoundPlayer.h"
#include "engine/ConnEKTO.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPixmap>
#include <QPushButton>

namespace {

// The banner takes its width from here too, and the loading and hint labels are placed by these
// numbers, so a change moves them together.
constexpr int kPictureWidth = 906;
constexpr int kPictureHeight = 556;

// A missing or unreadable file both give a null pixmap; callers test for that and keep the plain
// style set in MakeControls.
QPixmap Skin(const QString& name) {
  const QString path = TFilePath::SystemPngPath() + name;
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

QLabel* MakeLabel(QWidget* parent, const QRect& at, int pixelSize, const QString& style,
                  Qt::Alignment align, bool bold = false) {
  auto* label = new QLabel(parent);
  label->setGeometry(at);
  QFont font = label->font();
  // Pixels, like the geometry, so the text keeps its proportion to its box whatever the system's
  // font DPI.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(align);
  label->setStyleSheet(style);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const QRect& at, const QString& text, int pixelSize,
                        const QString& colour) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(at);
  QFont font = button->font();
  font.setPixelSize(pixelSize);
  font.setBold(true);
  button->setFont(font);
  // A click leaves the keyboard focus where it was, and Space or Enter cannot press a button by
  // way of focus.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px; }"
                     "QPushButton:pressed { background: #22364f; }"
                     "QPushButton:disabled { color: #c8d0da; background: #8b98a8; }")
          .arg(colour));
  return button;
}

// A Windows colour value has red in its lowest byte: 0x0061EB gives rgb(235, 97, 0), the orange
// the banner starts with.
QString Rgb(uint32_t colorRef) {
  return QStringLiteral("rgb(%1, %2, %3)")
      .arg(colorRef & 0xff)
      .arg((colorRef >> 8) & 0xff)
      .arg((colorRef >> 16) & 0xff);
}

}  // namespace

TfrmWorking::TfrmWorking(TCheckoutEnv env, QWidget* parent) : TfrmBase(parent) {
  setWindowTitle(QStringLiteral("营业"));
  // Qt::Window keeps this a window of its own although it gets the menu as parent.
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  setObjectName(QStringLiteral("frmWorking"));
  resize(kDesignWidth, kDesignHeight);
  // The core may draw on its view as soon as FormCreate runs, so the widgets have to exist before
  // it is made.
  MakeControls();
  // The skins, each only when its file is there.
  const QPixmap cancel = Skin(QStringLiteral("Work/Cancel.png"));
  if (!cancel.isNull()) {
    PngBtn_Cancel->setIcon(cancel);
    PngBtn_Cancel->setIconSize(QSize(28, 28));
  }
  const QPixmap server = Skin(QStringLiteral("Server.png"));
  if (!server.isNull()) img_YKT->setPixmap(server);
  const QPixmap header = Skin(QStringLiteral("Header.png"));
  if (!header.isNull()) img_Header->setPixmap(header);
  const QPixmap background = Skin(QStringLiteral("backgroup.png"));
  if (!background.isNull()) img_bg->setPixmap(background);
  FScreenKind = 0;

  core_ = std::make_unique<TCheckoutCore>(*this, std::move(env));
  core_->FormCreate();
}

// The core refers to this screen as its view, so it goes first, while the widgets and the view
// methods still work.
TfrmWorking::~TfrmWorking() { core_.reset(); }

// Widgets with the same parent stack in the order they are made, so img_bg comes first to lie
// beneath the rest. Positions are fixed numbers within the kDesignWidth by kDesignHeight window.
void TfrmWorking::MakeControls() {
  img_bg = new QLabel(this);
  img_bg->setScaledContents(true);
  img_bg->setStyleSheet(QStringLiteral("background: #e9eef6;"));
  SetFillParent(img_bg);
  img_Header = new QLabel(this);
  img_Header->setGeometry(0, 0, kDesignWidth, 64);
  img_Header->setScaledContents(true);
  img_Header->setStyleSheet(QStringLiteral("background: #1d3f72;"));
  lbl_Title = MakeLabel(this, QRect(24, 8, 300, 48), 28,
                        QStringLiteral("color: white; background: transparent;"),
                        Qt::AlignVCenter | Qt::AlignLeft, true);
  lbl_Title->setText(QStringLiteral("营业"));
  Label2 = MakeLabel(this, QRect(700, 14, 500, 36), 16,
                     QStringLiteral("color: #dbe7f5; background: transparent;"),
                     Qt::AlignVCenter | Qt::AlignRight);
  img_VEXA = new QLabel(this);
  img_VEXA->setGeometry(1222, 16, 32, 32);
  img_VEXA->setScaledContents(true);
  img_YKT = new QLabel(this);
  img_YKT->setGeometry(1262, 16, 32, 32);
  img_YKT->setScaledContents(true);
  img_Local = new QLabel(this);
  img_Local->setGeometry(1302, 16, 32, 32);
  img_Local->setScaledContents(true);

  img_EKTO = new QLabel(this);
  img_EKTO->setGeometry(20, 80, kPictureWidth, kPictureHeight);
  img_EKTO->setScaledContents(true);
  img_EKTO->setStyleSheet(QStringLiteral("background: #27273a; border-radius: 6px;"));
  img_loading = new QLabel(img_EKTO);
  // Relative to img_EKTO, its parent: (906 - 100) / 2 = 403 and (556 - 100) / 2 = 228 centre the
  // 100-pixel square on the picture.
  img_loading->setGeometry((kPictureWidth - 100) / 2, (kPictureHeight - 100) / 2, 100, 100);
  img_loading->setAttribute(Qt::WA_TranslucentBackground);
  img_loading->setScaledContents(true);
  img_loading->hide();
  img_tips = new QLabel(img_EKTO);
  img_tips->setGeometry(20, kPictureHeight - 60, 40, 40);
  img_tips->hide();
  lbl_tips = MakeLabel(img_EKTO, QRect(64, kPictureHeight - 60, 700, 40), 20,
                       QStringLiteral("color: white; background: rgba(0, 0, 0, 140);"),
                       Qt::AlignVCenter | Qt::AlignLeft);
  lbl_tips->hide();

  pnl_StateDisPlay = MakeLabel(this, QRect(20, 652, kPictureWidth, 80), 34,
                               QStringLiteral("color: white; background: rgb(235, 97, 0);"),
                               Qt::AlignCenter, true);
  // A style sheet without a selector also reaches child widgets, so this line sets its own
  // transparent background instead of taking the banner's. It ends at 54 + 24 = 78, inside the
  // banner's 80.
  lbl_msg = MakeLabel(pnl_StateDisPlay, QRect(10, 54, kPictureWidth - 20, 24), 16,
                      QStringLiteral("color: white; background: transparent;"),
                      Qt::AlignVCenter | Qt::AlignRight);

  // The order box and the operator panel on the right.
  pnl_Operator = new QWidget(this);
  pnl_Operator->setObjectName(QStringLiteral("pnl_Operator"));
  pnl_Operator->setAttribute(Qt::WA_StyledBackground);
  // The #pnl_Operator selector confines the style to the panel; without it the labels inside would
  // take on its background and rounded corners.
  pnl_Operator->setStyleSheet(
      QStringLiteral("#pnl_Operator { background: rgba(255, 255, 255, 225); border-radius: 10px; }"));
  pnl_Operator->setGeometry(942, 80, 404, 652);
  Label4 = MakeLabel(pnl_Operator, QRect(14, 8, 376, 30), 20,
                     QStringLiteral("color: #1d3f72; background: transparent;"),
                     Qt::AlignVCenter | Qt::AlignLeft, true);
  Label4->setText(QStringLiteral("当前订单"));
  lst_Order = new QListWidget(pnl_Operator);
  lst_Order->setGeometry(14, 40, 376, 176);
  lst_Order->setFocusPolicy(Qt::NoFocus);
  QFont listFont = lst_Order->font();
  listFont.setPixelSize(18);
  lst_Order->setFont(listFont);
  lst_Order->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #c9d3df; }"));
  lbl_MoneyCaption = MakeLabel(pnl_Operator, QRect(14, 222, 80, 52), 20,
                               QStringLiteral("color: #3e4c59; background: transparent;"),
                               Qt::AlignVCenter | Qt::AlignLeft);
  lbl_MoneyCaption->setText(QStringLiteral("金额 ￥"));
  LED_Money = MakeLabel(pnl_Operator, QRect(94, 222, 190, 52), 40,
                        QStringLiteral("color: #d4380d; background: transparent;"),
                        Qt::AlignVCenter | Qt::AlignRight, true);
  LED_Money->setText(QStringLiteral("0.00"));
  lbl_NumberCaption = MakeLabel(pnl_Operator, QRect(294, 222, 50, 52), 18,
                                QStringLiteral("color: #3e4c59; background: transparent;"),
                                Qt::AlignVCenter | Qt::AlignRight);
  lbl_NumberCaption->setText(QStringLiteral("份数"));
  LED_Number = MakeLabel(pnl_Operator, QRect(344, 222, 46, 52), 28,
                         QStringLiteral("color: #1d3f72; background: transparent;"),
                         Qt::AlignVCenter | Qt::AlignRight, true);
  LED_Number->setText(QStringLiteral("0"));
  edt_inPut = new QLineEdit(pnl_Operator);
  edt_inPut->setGeometry(14, 280, 376, 40);
  edt_inPut->setPlaceholderText(QStringLiteral("输入......"));
  QFont inputFont = edt_inPut->font();
  inputFont.setPixelSize(20);
  edt_inPut->setFont(inputFont);

  const QString pad = QStringLiteral("#3f6fa8");
  const int keyW = 88, keyH = 50, gap = 8, left = 14, top = 328;
  // Listed row by row from the top, as on a numeric keypad. BtnNum is indexed by the digit, not by
  // the place: i = 4 is '5', so BtnNum[5] goes to column 1, row 1, at x = 14 + 96 = 110 and y =
  // 328 + 58 = 386.
  const char* digits = "789456123";
  for (int i = 0; i < 9; ++i) {
    const int d = digits[i] - '0';
    BtnNum[d] = MakeButton(pnl_Operator,
                           QRect(left + (i % 3) * (keyW + gap), top + (i / 3) * (keyH + gap), keyW, keyH),
                           QString::number(d), 24, pad);
  }
  // The fourth row starts at 328 + 3 * 58 = 502 and ends at 552, clear of the action buttons at
  // 566.
  BtnNum[0] = MakeButton(pnl_Operator, QRect(left, top + 3 * (keyH + gap), keyW, keyH),
                         QStringLiteral("0"), 24, pad);
  PngBtn_Point = MakeButton(pnl_Operator, QRect(left + keyW + gap, top + 3 * (keyH + gap), keyW, keyH),
                            QStringLiteral("."), 24, pad);
  BtnNum_Clear = MakeButton(pnl_Operator,
                            QRect(left + 2 * (keyW + gap), top + 3 * (keyH + gap), keyW, keyH),
                            QStringLiteral("归零"), 20, pad);
  // Two rows and the gap between them make 108 pixels. The column starts at 302 and ends at 390,
  // flush with the right edge of the input line (14 + 376).
  BtnNum_Ok = MakeButton(pnl_Operator, QRect(left + 3 * (keyW + gap), top, keyW, 2 * keyH + gap),
                         QStringLiteral("确定"), 20, QStringLiteral("#2f8f4e"));
  PngBtn_rg = MakeButton(pnl_Operator,
                         QRect(left + 3 * (keyW + gap), top + 2 * (keyH + gap), keyW, 2 * keyH + gap),
                         QStringLiteral("手动识别"), 18, QStringLiteral("#5b6b7d"));
  PngBtn_Cancel = MakeButton(pnl_Operator, QRect(14, 566, 184, 72), QStringLiteral("取消订单"), 22,
                             QStringLiteral("#c0392b"));
  btnAct_W_Rec = MakeButton(pnl_Operator, QRect(206, 566, 88, 72), QStringLiteral(" 流水"), 18,
                            QStringLiteral("#5b6b7d"));
  PngBtn_Change = MakeButton(pnl_Operator, QRect(302, 566, 88, 72), QString(), 16,
                             QStringLiteral("#5b6b7d"));
  // A child of the screen, not of the panel, because it sits below the panel, which ends at 80 +
  // 652 = 732.
  PngBtn_Exit = MakeButton(this, QRect(1196, 738, 150, 26), QStringLiteral("返 回"), 16,
                           QStringLiteral("#1d3f72"));

  // The actions of the corrections, codes and records come with their own
  // work; the order can be cancelled and the screen left.
  for (QPushButton* b : BtnNum) b->setEnabled(false);
  for (QPushButton* b : {PngBtn_Point, BtnNum_Clear, BtnNum_Ok, PngBtn_rg, btnAct_W_Rec, PngBtn_Change})
    b->setEnabled(false);
  edt_inPut->setEnabled(false);
  // The lambda reads core_ only when clicked, so it can be connected here although the core is
  // made after this method returns.
  connect(PngBtn_Cancel, &QPushButton::clicked, this, [this] { core_->PngBtn_CancelClick(); });
  connect(PngBtn_Exit, &QPushButton::clicked, this, [this] { core_->Act_W_Exit(); });
}

void TfrmWorking::FormShow() {
  TfrmBase::FormShow();
  lbl_tips->hide();
  img_tips->hide();
  const QString gif = TFilePath::AppPath() + QStringLiteral("loading.gif");
  if (QFile::exists(gif)) {
    // On a later showing this frees the earlier movie, which as a child of the screen would
    // otherwise stay until the screen goes.
    delete loading_;
    loading_ = new QMovie(gif, QByteArray(), this);
    // The speed is a percentage, so the animation runs three times as fast as the file says.
    loading_->setSpeed(300);
    img_loading->setMovie(loading_);
  }
  img_loading->hide();
  // Comes last, so that anything the core shows now is not hidden again by the resets above.
  core_->FormShow();
}

void TfrmWorking::ShowBanner(uint32_t color, const QString& text) {
  // Setting a sheet replaces the one before it, so the text colour and the corners have to be
  // given again with each new background.
  pnl_StateDisPlay->setStyleSheet(
      QStringLiteral("color: white; background: %1; border-radius: 6px;").arg(Rgb(color)));
  pnl_StateDisPlay->setText(text);
}

void TfrmWorking::ShowMessageLine(const QString& text) { lbl_msg->setText(text); }
void TfrmWorking::ShowMoney(const QString& money) { LED_Money->setText(money); }
void TfrmWorking::ShowCount(const QString& count) { LED_Number->setText(count); }

void TfrmWorking::ShowOrder(const TWordLists& lines) {
  lst_Order->clear();
  for (const TWorkList& line : lines) {
    // The three texts go into one arg call, which fills the places in a single pass; with chained
    // calls a dish name containing "%2" would be taken for a place to fill.
    lst_Order->addItem(QStringLiteral("%1   ￥%2 × %3")
                           .arg(line.Name, line.Price.Format2(), line.Quantity.FormatShort()));
  }
}

void TfrmWorking::ShowPicture(const QImage& picture) {
  // The label scales its contents, so a picture of another shape is stretched to fill the box
  // without keeping its proportions.
  img_EKTO->setPixmap(QPixmap::fromImage(picture));
}

// Reads the label itself, not the constants, so the answer follows any change of its size.
QSize TfrmWorking::PictureSize() const { return img_EKTO->size(); }

void TfrmWorking::ShowLoading(bool on) {
  // Without loading.gif there may be no movie; the label is still shown and hidden, so the rest of
  // the code need not know.
  if (loading_ != nullptr) {
    if (on) {
      loading_->start();
    } else {
      loading_->stop();
    }
  }
  img_loading->setVisible(on);
}

bool TfrmWorking::ShowIcon(Icon icon, const QString& file) {
  const QPixmap picture(file);
  // Returns before a label is touched, so a failed load leaves the former icon in place.
  if (picture.isNull()) return false;
  QLabel* target = icon == Icon::OneCard ? img_YKT : icon == Icon::FacePass ? img_VEXA : img_Local;
  target->setPixmap(picture);
  return true;
}

// Qt remembers which children were disabled on their own, so enabling the window again does not
// bring those buttons back.
void TfrmWorking::SetInputEnabled(bool enabled) { setEnabled(enabled); }

void TfrmWorking::SetPayModeButton(const QString& caption, bool visible) {
  PngBtn_Change->setText(caption);
  PngBtn_Change->setVisible(visible);
}

void TfrmWorking::ShowFaceInfo(const QString& text) { Label2->setText(text); }
void TfrmWorking::ShowOrderHeading(const QString& text) { Label4->setText(text); }

// Works widget by widget instead of disabling pnl_Operator, which would also take away
// PngBtn_Cancel. That button, PngBtn_rg and PngBtn_Exit keep the state they had.
void TfrmWorking::DisableOperatorPanel() {
  for (QPushButton* b : BtnNum) b->setEnabled(false);
  for (QPushButton* b : {PngBtn_Point, BtnNum_Clear, BtnNum_Ok, btnAct_W_Rec, PngBtn_Change})
    b->setEnabled(false);
  edt_inPut->setEnabled(false);
  lst_Order->setEnabled(false);
}

void TfrmWorking::BringToFront() {
  if (hasFocus()) return;
  raise();
  activateWindow();
}

void TfrmWorking::ShowScreen() { show(); }

void TfrmWorking::CloseScreen() {
  // Set before done(), so that a reject() from here on goes straight to QDialog and does not ask
  // the core to exit once more.
  closing_ = true;
  done(QDialog::Accepted);
}

// QDialog sends the window's close button here. An ordinary request is handed to the core, just
// like a click on PngBtn_Exit; QDialog closes at once only when CloseScreen has begun or there is
// no core, as while the screen is being destroyed.
void TfrmWorking::reject() {
  if (closing_ || !core_) {
    QDialog::reject();
    return;
  }
  core_->Act_W_Exit();
}

void TfrmWorking::keyPressEvent(QKeyEvent* event) {
  // QDialog would turn Escape into reject() and so into an exit request; accepting the event here
  // makes the key do nothing.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  TfrmBase::keyPressEvent(event);
}

void OpenCheckoutScreen(QWidget* menu) {
  TCheckoutEnv env;
  env.context = AppRunClass;
  env.engine = EktoClient;
  // EktoClient may be null; the port then falls back to the class default, and env.engine is
  // passed on as null.
  env.notifyPort = EktoClient ? EktoClient->NotifyPort : TEKTO::kNotifyPort;
  // A factory, so a player is made only when the core calls it.
  env.promptPlayer = [] { return MakeSoundPlayer(); };
  auto screen = std::make_unique<TfrmWorking>(std::move(env), menu);
  // Blocks in its own event loop until the dialog is done; the unique_ptr then destroys the screen
  // and its core at once instead of leaving them to the menu, their parent.
  screen->exec();
}
