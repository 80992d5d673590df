/*
 * Edits the terminal's settings on two pages, with the payment connections on inner tabs of the
 * second. FormShow lists the serial ports, reloads the settings and passes them to ParaToForm.
 * Act_SaveExecute goes the other way: FormToPara fills a copy, ValidateSysSet checks it and
 * SaveSysSet stores it. Lists hold either a value attached to each item or a plain position, and
 * both directions must read a list the same way. The constructor must build the controls first, as
 * the other methods use them unchecked.
 */
#include "backoffice/FrmSysSet.h"

#include "Public/AppRunClass.h"
#include "Public/GuiRoutines.h"
#include "Public/PubFunc.h"
#include "backoffice/ScreenParts.h"
#include "platform/VideoInputs.h"
#include "shell/ShellUi.h"
#include "shell/menu/PngButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

constexpr int kRow = 40;
constexpr int kFieldHeight = 36;

const QString kLabelColor = QStringLiteral("#1f2933");

// The default width of 160 puts the right-aligned text's edge 10 short of the field: a label at 20
// ends at 180 and its field starts at 190.
QLabel* FieldLabel(QWidget* parent, int x, int y, int width = 160) {
  return MakeLabel(parent, QRect(x, y, width, kFieldHeight), 18, kLabelColor,
                   Qt::AlignVCenter | Qt::AlignRight);
}

// The default length limit is QLineEdit's own, so callers that pass none get no further
// restriction.
QLineEdit* Edit(QWidget* parent, int x, int y, int width, int maxLength = 32767) {
  auto* edit = new QLineEdit(parent);
  edit->setGeometry(x, y, width, kFieldHeight);
  edit->setMaxLength(maxLength);
  UseFont(edit);
  return edit;
}

// Attaches each item's value as its data, which ChosenValue and findData read later. Qt selects
// the first item when a list that was empty gets its items, so a filled list starts with a choice.
QComboBox* List(QWidget* parent, int x, int y, int width, const std::vector<TListItem>& items) {
  auto* combo = new QComboBox(parent);
  combo->setGeometry(x, y, width, kFieldHeight);
  for (const TListItem& item : items) combo->addItem(item.text, item.value);
  UseFont(combo);
  return combo;
}

QGroupBox* Group(QWidget* parent, const QString& title, const QRect& at) {
  auto* group = new QGroupBox(title, parent);
  group->setGeometry(at);
  UseFont(group);
  return group;
}

QCheckBox* Check(QWidget* parent, const QRect& at, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setGeometry(at);
  UseFont(box);
  return box;
}

// The value attached to the chosen item, not its position. None when nothing is chosen or the data
// does not convert to a number, so that a missing choice cannot pass for 0.
std::optional<int> ChosenValue(const QComboBox* combo) {
  if (combo->currentIndex() < 0) return std::nullopt;
  bool ok = false;
  const int value = combo->currentData().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// For lists whose position is itself the stored setting, such as the payment type and the gateway.
std::optional<int> ChosenIndex(const QComboBox* combo) {
  return combo->currentIndex() < 0 ? std::nullopt : std::optional<int>(combo->currentIndex());
}

// The item numbered `index`, or none when the list has no such item.
void SelectIndex(QComboBox* combo, int index) {
  // Index -1 clears the choice. With two cameras listed, a stored index of 2 is out of range and
  // shows as no camera, not as a wrong one.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// Order matters: the controls are built, then filled, then connected. The camera list is filled
// only here, while the serial ports are listed again at each show.
TfrmSysSet::TfrmSysSet(IShellUi& ui, QWidget* parent) : TfrmBase(parent), FUi(ui) {
  SetUpScreen(this, QStringLiteral("frmSysSet"), QStringLiteral("系统设置"));
  MakeControls();

  // FormCreate: the pictures that are there.
  btn_Act_Exit->SetPicture(Skin(QStringLiteral("SYSSET/Exit.png")));
  btn_PngBtn_Save->SetPicture(Skin(QStringLiteral("SYSSET/Save.png")));
  PngBtn_BaseSet->SetPicture(Skin(QStringLiteral("SYSSET/BaseInfo.png")));
  PngBtn_DataBase->SetPicture(Skin(QStringLiteral("SYSSET/Synchronize.png")));

  // The cameras as the context found them at start-up, in their order.
  if (AppRunClass && AppRunClass->SysDevEnum) {
    // The setting stores the position in this list, not the name, so items must be added in the
    // enumerated order with none skipped.
    for (const platform::TVideoInput& input : AppRunClass->SysDevEnum->List()) {
      cbbCapture->addItem(input.name);
    }
  }
  SelectIndex(cbbCapture, AppRunClass ? AppRunClass->Para()->iFaceRecCap : -1);
  cbb_ConnSystemFlow->setCurrentIndex(0);
  cbb_Interface->setCurrentIndex(0);
  // Both lists now have their first choice, so the small labels beside them can show its value.
  ShowValueLabels();

  connect(btn_Act_Exit, &QAbstractButton::clicked, this, &TfrmSysSet::Act_Exit);
  connect(btn_PngBtn_Save, &QAbstractButton::clicked, this, &TfrmSysSet::Act_SaveExecute);
  connect(PngBtn_BaseSet, &QAbstractButton::clicked, this, &TfrmSysSet::Act_BaseSet);
  connect(PngBtn_DataBase, &QAbstractButton::clicked, this, &TfrmSysSet::Act_DataBase);
  // Only the operator's choice runs the handlers, as the settings filling
  // the lists must not tick or clear anything.
  connect(cbb_Interface, &QComboBox::activated, this, &TfrmSysSet::cbb_InterfaceChange);
  connect(cbb_ConnSystemFlow, &QComboBox::activated, this, &TfrmSysSet::cbb_ConnSystemFlowChange);
  connect(cbb_method, &QComboBox::activated, this, &TfrmSysSet::cbb_methodChange);
}

void TfrmSysSet::MakeControls() {
  MakeScreenFrame(this, QStringLiteral("系统设置"));
  btn_Act_Exit = MakeHeaderButton(this, true);
  btn_PngBtn_Save = MakeHeaderButton(this, false);

  PngBtn_BaseSet = new TPngButton(this);
  PngBtn_BaseSet->setGeometry(kDesignWidth - 190, 118, 160, 240);
  PngBtn_DataBase = new TPngButton(this);
  PngBtn_DataBase->setGeometry(kDesignWidth - 190, 378, 160, 240);

  Rzpc_SYS = new TPageControl(this);
  Rzpc_SYS->setGeometry(30, 108, 1120, 636);
  RzTs_BaseSet = Rzpc_SYS->AddPage(QString());
  RzTs_DataBase = Rzpc_SYS->AddPage(QString());
  // The page tabs stay hidden because the two large buttons at the side switch the pages.
  Rzpc_SYS->SetTabsVisible(false);
  MakeBasePage();
  MakeConnectionPages();
}

// Most field labels are created without text here and get it from ApplyCaptions at each show.
void TfrmSysSet::MakeBasePage() {
  grp_Base = Group(RzTs_BaseSet, QStringLiteral("基本信息"), QRect(20, 16, 1080, 230));
  lbl_PosID = FieldLabel(grp_Base, 20, 44);
  RzEdit_PosID = Edit(grp_Base, 190, 44, 300, 10);
  lbl_Reader = FieldLabel(grp_Base, 20, 44 + 56);
  // Left empty, because the ports are known only when FormShow lists them.
  cbb_Reader = List(grp_Base, 190, 44 + 56, 300, {});
  lbl_Interface = FieldLabel(grp_Base, 20, 44 + 112);
  cbb_Interface = List(grp_Base, 190, 44 + 112, 380, InterfaceItems());
  lbl_value_type =
      MakeLabel(grp_Base, QRect(580, 44 + 112, 60, kFieldHeight), 16, QStringLiteral("#5f6b7a"));

  rb_AutoRun = Check(grp_Base, QRect(700, 44, 300, kFieldHeight), QStringLiteral("开机随机运行"));
  lbl_Delay = FieldLabel(grp_Base, 620, 44 + 56, 160);
  RzNEd_Delay = new QSpinBox(grp_Base);
  RzNEd_Delay->setGeometry(790, 44 + 56, 120, kFieldHeight);
  // 1 to 600 seconds: three digits at most.
  RzNEd_Delay->setRange(1, 600);
  UseFont(RzNEd_Delay);
  lbl_DelayUnit = MakeLabel(grp_Base, QRect(920, 44 + 56, 40, kFieldHeight), 18, kLabelColor);
  lbl_DelayUnit->setText(QStringLiteral("秒"));
  rzchckbx_DishCollection =
      Check(grp_Base, QRect(700, 44 + 112, 300, kFieldHeight), QStringLiteral("菜品采集终端"));

  grp_DB = Group(RzTs_BaseSet, QStringLiteral("数据库"), QRect(20, 270, 1080, 220));
  lbl_DBServer = FieldLabel(grp_DB, 20, 50);
  Rzcbb_DBServer = new QComboBox(grp_DB);
  // The server may be typed freely, so loading and saving use the edit text and ignore the list
  // index.
  Rzcbb_DBServer->setEditable(true);
  Rzcbb_DBServer->setGeometry(190, 50, 300, kFieldHeight);
  Rzcbb_DBServer->lineEdit()->setMaxLength(40);
  UseFont(Rzcbb_DBServer);
  UseFont(Rzcbb_DBServer->lineEdit());
  lbl_DBLoginName = FieldLabel(grp_DB, 20, 50 + 70);
  RzEdit_DBLoginName = Edit(grp_DB, 190, 50 + 70, 300, 40);
  lbl_DBLoginPW = FieldLabel(grp_DB, 560, 50);
  RzEdit_DBLoginPW = Edit(grp_DB, 730, 50, 300, 40);
  RzEdit_DBLoginPW->setEchoMode(QLineEdit::Password);
  // Character 42 is the asterisk, shown in place of each typed character.
  RzEdit_DBLoginPW->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  lbl_DBDataName = FieldLabel(grp_DB, 560, 50 + 70);
  RzEdit_DBDataName = Edit(grp_DB, 730, 50 + 70, 300, 40);
}

// The three tick boxes lie above the tabs and stay visible whichever tab is open. The pages must
// be added in this order, since ApplyCaptions names the tabs by number.
void TfrmSysSet::MakeConnectionPages() {
  QWidget* page = RzTs_DataBase;
  cb_YKT = Check(page, QRect(30, 20, 180, kFieldHeight), QStringLiteral("一卡通"));
  cb_VEXA = Check(page, QRect(230, 20, 180, kFieldHeight), QStringLiteral("Vexa"));
  cb_QR = Check(page, QRect(430, 20, 180, kFieldHeight), QStringLiteral("扫码支付"));

  pc_Conn = new TPageControl(page);
  pc_Conn->setGeometry(20, 76, 1080, 530);
  QWidget* ykt = pc_Conn->AddPage(QString());
  QWidget* vexa = pc_Conn->AddPage(QString());
  QWidget* qr = pc_Conn->AddPage(QString());

  const int x = 40, field = 230;
  lbl_ConnSystemFlow = FieldLabel(ykt, x, 40);
  cbb_ConnSystemFlow = List(ykt, field, 40, 380, ConnSystemFlowItems());
  lbl_value_ConnSystemFlow =
      MakeLabel(ykt, QRect(field + 390, 40, 60, kFieldHeight), 16, QStringLiteral("#5f6b7a"));
  lbl_CardIP = FieldLabel(ykt, x, 40 + 60);
  lbl_CardIP->setText(QStringLiteral("服务器地址"));
  edtCardIP = Edit(ykt, field, 40 + 60, 380);
  lbl_CardPort = FieldLabel(ykt, x, 40 + 120);
  lbl_CardPort->setText(QStringLiteral("服务器端口"));
  edtCardPort = Edit(ykt, field, 40 + 120, 180);

  lbl_PlatUrl = FieldLabel(vexa, x, 40);
  edt_PlatUrl = Edit(vexa, field, 40, 600);
  lbl_Score = FieldLabel(vexa, x, 40 + 60);
  lbl_Score->setText(QStringLiteral("识别阈值"));
  edt_Score = Edit(vexa, field, 40 + 60, 180);
  lbl_PayPay = FieldLabel(vexa, x, 40 + 120);
  lbl_PayPay->setText(QStringLiteral("支付方式"));
  cb_PayPay = List(vexa, field, 40 + 120, 180, PayTypeItems());
  lbl_Serial = FieldLabel(vexa, x, 40 + 180);
  lbl_Serial->setText(QStringLiteral("设备序列号"));
  edt_Serial = Edit(vexa, field, 40 + 180, 380);
  lbl_Capture = FieldLabel(vexa, x, 40 + 240);
  lbl_Capture->setText(QStringLiteral("人脸摄像头"));
  cbbCapture = List(vexa, field, 40 + 240, 380, {});
  lbl_FaceMin = FieldLabel(vexa, x, 40 + 300);
  lbl_FaceMin->setText(QStringLiteral("最小人脸"));
  edt_FaceMin = Edit(vexa, field, 40 + 300, 180);

  lbl_method = FieldLabel(qr, x, 40);
  cbb_method = List(qr, field, 40, 380, PayMethodItems());
  lbl_PayTypeurl = FieldLabel(qr, x, 40 + 60);
  edt_PayTypeurl = Edit(qr, field, 40 + 60, 600);
  lbl_applyId = FieldLabel(qr, x, 40 + 120);
  edt_applyId = Edit(qr, field, 40 + 120, 380);
  lbl_signKey = FieldLabel(qr, x, 40 + 180);
  edt_signKey = Edit(qr, field, 40 + 180, 380);
  edt_signKey->setEchoMode(QLineEdit::Password);
  edt_signKey->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
  lbl_shopId = FieldLabel(qr, x, 40 + 240);
  edt_shopId = Edit(qr, field, 40 + 240, 380);
}

// The ports are listed before the settings are applied, because ParaToForm looks the stored port
// up among the items of cbb_Reader.
void TfrmSysSet::FormShow() {
  TfrmBase::FormShow();
  QStringList ports;
  EnumSerialPorts(ports, PortSource);
  cbb_Reader->clear();
  cbb_Reader->addItems(ports);
  Rzpc_SYS->SetTabsVisible(false);
  // SYSTEM.INI as it is now; when it cannot be read the controls keep what
  // they were given.
  int payMethod = cbb_method->currentIndex();
  if (AppRunClass && AppRunClass->LoadSysPara()) {
    const auto para = AppRunClass->Para();
    ParaToForm(*para);
    payMethod = para->iPayMethod;
  }
  // Each showing starts on the basic page and the first connection tab, wherever the operator last
  // was.
  Act_BaseSet();
  pc_Conn->SetActivePage(0);
  ApplyCaptions(payMethod);
}

// The gateway decides what two labels are called: texts 243 and 244 for gateway 1, 182 and 183 for
// gateway 0. Any other number leaves them as they are. The caller passes the gateway in, and no
// visibility is changed here.
void TfrmSysSet::ApplyCaptions(int payMethod) {
  btn_PngBtn_Save->setText(LangText(160));
  btn_Act_Exit->setText(LangText(11));
  PngBtn_BaseSet->setText(LangText(161));
  PngBtn_DataBase->setText(LangText(162));
  lbl_PosID->setText(LangText(164));
  lbl_Reader->setText(LangText(172));
  lbl_Interface->setText(LangText(174));
  rb_AutoRun->setText(LangText(175));
  lbl_Delay->setText(LangText(176));
  lbl_DBServer->setText(LangText(125));
  lbl_DBLoginName->setText(LangText(126));
  lbl_DBLoginPW->setText(LangText(127));
  lbl_DBDataName->setText(LangText(128));
  for (int i = 0; i < 3; ++i) pc_Conn->Tab(i)->setText(LangText(177 + i));
  lbl_ConnSystemFlow->setText(LangText(180));
  lbl_PlatUrl->setText(LangText(181));
  lbl_method->setText(LangText(180));
  lbl_PayTypeurl->setText(LangText(181));
  lbl_shopId->setText(LangText(245));
  if (payMethod == 1) {
    lbl_applyId->setText(LangText(243));
    lbl_signKey->setText(LangText(244));
  } else if (payMethod == 0) {
    lbl_applyId->setText(LangText(182));
    lbl_signKey->setText(LangText(183));
  }
}

void TfrmSysSet::Act_BaseSet() { Rzpc_SYS->SetActivePage(0); }
void TfrmSysSet::Act_DataBase() { Rzpc_SYS->SetActivePage(1); }
// Closes with the rejected result and stores nothing; edits that were not saved stay out of the
// settings.
void TfrmSysSet::Act_Exit() { reject(); }

// Refreshes both value labels without side effects. It calls ShowInterfaceValue and not
// cbb_InterfaceChange, which would also change the one-card tick.
void TfrmSysSet::ShowValueLabels() {
  ShowInterfaceValue();
  cbb_ConnSystemFlowChange();
}

std::optional<int> TfrmSysSet::ShowInterfaceValue() {
  const std::optional<int> value = ChosenValue(cbb_Interface);
  lbl_value_type->setText(
      QString::asprintf("%d", ValueForLabel(value, QStringLiteral("cbb_Interface"))));
  return value;
}

// Runs when the operator picks an interface: value 2 ticks the one-card box and any other clears
// it. No choice clears it too, as an empty optional does not equal 2.
void TfrmSysSet::cbb_InterfaceChange() {
  // The ID one-card interface goes through the one-card server.
  cb_YKT->setChecked(ShowInterfaceValue() == 2);
}

void TfrmSysSet::cbb_ConnSystemFlowChange() {
  lbl_value_ConnSystemFlow->setText(QString::asprintf(
      "%d", ValueForLabel(ChosenValue(cbb_ConnSystemFlow), QStringLiteral("cbb_ConnSystemFlow"))));
}

void TfrmSysSet::cbb_methodChange() {
  if (cbb_method->currentIndex() >= 0) SetPayMethodLabels(cbb_method->currentIndex());
}

// An unknown gateway changes nothing. Hiding the shop field keeps its text, so switching away from
// a gateway that shows it and back again brings back what was typed.
void TfrmSysSet::SetPayMethodLabels(int method) {
  const auto labels = PayMethodLabels(method);
  if (!labels) return;
  lbl_applyId->setText(labels->applyId);
  lbl_signKey->setText(labels->signKey);
  if (labels->shopVisible) lbl_shopId->setText(labels->shopId);
  lbl_shopId->setVisible(labels->shopVisible);
  edt_shopId->setVisible(labels->shopVisible);
}

// Filling the lists from code does not send activated, so the change handlers stay quiet. Stored
// settings with interface 2 and the one-card tick off are therefore shown just so, and the value
// labels have to be refreshed by hand at the end.
void TfrmSysSet::ParaToForm(const TRunPara& p) {
  RzEdit_PosID->setText(p.sPosID);
  QStringList ports;
  for (int i = 0; i < cbb_Reader->count(); ++i) ports << cbb_Reader->itemText(i);
  cbb_Reader->setCurrentIndex(ReaderPortIndex(ports, p.sReaderPort));
  // findData gives -1 when no item carries the stored value, which leaves the list without a
  // choice; FormToPara then reports none.
  cbb_Interface->setCurrentIndex(cbb_Interface->findData(int{p.iTypeIndex}));
  rb_AutoRun->setChecked(p.bAutoRun);
  // The spin box limits what it is given to 1 to 600: a stored 0 shows as 1 and 900 as 600, and
  // the next save writes the shown number.
  RzNEd_Delay->setValue(p.iRunDelay);
  rzchckbx_DishCollection->setChecked(p.bDishCollection);
  Rzcbb_DBServer->setEditText(p.sDBServer);
  RzEdit_DBLoginName->setText(p.sDBLoginName);
  RzEdit_DBLoginPW->setText(p.sDBLoginPW);
  RzEdit_DBDataName->setText(p.sDBDataName);
  cb_YKT->setChecked(p.bUseYKT);
  cbb_ConnSystemFlow->setCurrentIndex(cbb_ConnSystemFlow->findData(p.iConnSystemFlow));
  edtCardIP->setText(p.sCardIP);
  edtCardPort->setText(QString::asprintf("%d", p.iCardPort));
  cb_VEXA->setChecked(p.bUseFace);
  edt_PlatUrl->setText(p.sFeaturesUrl);
  edt_Score->setText(FaceScoreText(p.fFaceRecScore));
  SelectIndex(cb_PayPay, p.imPayType);
  edt_Serial->setText(p.sFeatureSerialNo);
  // A camera that is no longer listed shows as no choice.
  SelectIndex(cbbCapture, p.iFaceRecCap);
  edt_FaceMin->setText(QString::asprintf("%d", p.fFaceSizeMin));
  cb_QR->setChecked(p.bPayMethod);
  SelectIndex(cbb_method, p.iPayMethod);
  edt_PayTypeurl->setText(p.UrlStr);
  edt_applyId->setText(p.applyId);
  edt_signKey->setText(p.sSignKey);
  // The shop number belongs to gateway 1 alone.
  const bool shop = p.iPayMethod == 1;
  edt_shopId->setText(shop ? p.sShopId : QString());
  lbl_shopId->setVisible(shop);
  edt_shopId->setVisible(shop);
  ShowValueLabels();
}

// Overwrites only the fields this screen shows; the rest of p stays as the caller passed it. The
// choices are taken separately so that the checks can tell "nothing chosen" from an old value left
// in p.
void TfrmSysSet::FormToPara(TRunPara& p, TSysSetChoices& choices) const {
  choices.typeIndex = ChosenValue(cbb_Interface);
  choices.connSystemFlow = ChosenValue(cbb_ConnSystemFlow);
  choices.payType = ChosenIndex(cb_PayPay);
  choices.payMethod = ChosenIndex(cbb_method);

  p.sPosID = RzEdit_PosID->text();
  // Unlike the lists below, an unchosen reader is stored as an empty port and does not keep the
  // old one.
  p.sReaderPort = cbb_Reader->currentIndex() >= 0 ? cbb_Reader->currentText() : QString();
  // An unchosen list leaves its setting as it was; the checks refuse to save
  // it anyway.
  if (choices.typeIndex) p.iTypeIndex = static_cast<uint8_t>(*choices.typeIndex);
  p.bAutoRun = rb_AutoRun->isChecked();
  p.iRunDelay = RzNEd_Delay->value();
  p.bDishCollection = rzchckbx_DishCollection->isChecked();
  p.sDBServer = Rzcbb_DBServer->currentText();
  p.sDBLoginName = RzEdit_DBLoginName->text();
  p.sDBLoginPW = RzEdit_DBLoginPW->text();
  p.sDBDataName = RzEdit_DBDataName->text();
  p.bUseYKT = cb_YKT->isChecked();
  if (choices.connSystemFlow) p.iConnSystemFlow = *choices.connSystemFlow;
  p.sCardIP = edtCardIP->text();
  p.iCardPort = CardPortFromText(edtCardPort->text());
  p.bUseFace = cb_VEXA->isChecked();
  p.sFeaturesUrl = edt_PlatUrl->text();
  p.fFaceRecScore = FaceScoreFromText(edt_Score->text());
  if (choices.payType) p.imPayType = *choices.payType;
  p.sFeatureSerialNo = edt_Serial->text();
  // Stores -1 when no camera is chosen, which SelectIndex turns back into no choice at the next
  // load.
  p.iFaceRecCap = cbbCapture->currentIndex();
  p.fFaceSizeMin = FaceSizeMinFromText(edt_FaceMin->text());
  p.bPayMethod = cb_QR->isChecked();
  if (choices.payMethod) p.iPayMethod = *choices.payMethod;
  p.UrlStr = edt_PayTypeurl->text();
  p.applyId = edt_applyId->text();
  p.sSignKey = edt_signKey->text();
  // Saved from the edit, which only gateway 1 uses: gateway 0 stores none.
  p.sShopId = choices.payMethod == 1 ? edt_shopId->text() : QString();
}

// Works on a copy, so a refused entry leaves the running settings untouched. It starts from the
// current settings so that fields without a control here keep their values.
void TfrmSysSet::Act_SaveExecute() {
  TRunPara copy = AppRunClass ? *AppRunClass->Para() : TRunPara();
  TSysSetChoices choices;
  FormToPara(copy, choices);
  QString error;
  if (!ValidateSysSet(copy, choices, error)) {
    FUi.MsgBox(error, QStringLiteral("提示"), MB_ICONWARNING);
    // The form stays open with everything as typed, so the operator can correct it.
    return;
  }
  // The checks above run even without an application context, but there is then nowhere to save,
  // and the form stays open without a message.
  if (!AppRunClass) return;
  const TSysSetSaveResult result = SaveSysSet(*AppRunClass, copy, AutoRunSetter);
  FUi.MsgBox(result.text, QStringLiteral("提示"), MB_ICONWARNING);
  // The message appears for success and failure alike; only a completed save closes the form.
  if (result.saved) accept();
}
