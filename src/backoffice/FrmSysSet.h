#pragma once
// The settings screen: the terminal, its card reader and payment hardware,
// start at boot, the database connection, the one-card server, the
// face-pass platform and the QR-code gateway. It shows SYSTEM.INI as it is
// now, checks what the operator typed and saves the group "sysSet".

#include "Public/PubFunc.h"
#include "backoffice/SysSet.h"
#include "shell/FrmBase.h"

#include <functional>

class IShellUi;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TPageControl;
class TPngButton;

class TfrmSysSet : public TfrmBase {
  Q_OBJECT

 public:
  explicit TfrmSysSet(IShellUi& ui, QWidget* parent = nullptr);

  // Tests give their own serial ports and start-at-boot layer.
  TSerialPortSource PortSource;
  TAutoRunSetter AutoRunSetter = SetAutoRun;

  void Act_BaseSet();
  void Act_DataBase();
  void Act_Exit();
  void Act_SaveExecute();
  void cbb_InterfaceChange();
  void cbb_ConnSystemFlowChange();
  void cbb_methodChange();
  void SetPayMethodLabels(int method);
  void ParaToForm(const TRunPara& para);
  // The lists' choices come back apart, before they are narrowed into the
  // settings.
  void FormToPara(TRunPara& para, TSysSetChoices& choices) const;

  TPngButton* btn_Act_Exit = nullptr;
  TPngButton* btn_PngBtn_Save = nullptr;
  TPngButton* PngBtn_BaseSet = nullptr;
  TPngButton* PngBtn_DataBase = nullptr;
  TPageControl* Rzpc_SYS = nullptr;
  QWidget* RzTs_BaseSet = nullptr;
  QWidget* RzTs_DataBase = nullptr;
  TPageControl* pc_Conn = nullptr;

  QGroupBox* grp_Base = nullptr;
  QGroupBox* grp_DB = nullptr;
  QLabel* lbl_PosID = nullptr;
  QLineEdit* RzEdit_PosID = nullptr;
  QLabel* lbl_Reader = nullptr;
  QComboBox* cbb_Reader = nullptr;
  QLabel* lbl_Interface = nullptr;
  QComboBox* cbb_Interface = nullptr;
  QLabel* lbl_value_type = nullptr;
  QCheckBox* rb_AutoRun = nullptr;
  QLabel* lbl_Delay = nullptr;
  QSpinBox* RzNEd_Delay = nullptr;
  QLabel* lbl_DelayUnit = nullptr;
  QCheckBox* rzchckbx_DishCollection = nullptr;
  QLabel* lbl_DBServer = nullptr;
  QComboBox* Rzcbb_DBServer = nullptr;
  QLabel* lbl_DBLoginName = nullptr;
  QLineEdit* RzEdit_DBLoginName = nullptr;
  QLabel* lbl_DBLoginPW = nullptr;
  QLineEdit* RzEdit_DBLoginPW = nullptr;
  QLabel* lbl_DBDataName = nullptr;
  QLineEdit* RzEdit_DBDataName = nullptr;

  QCheckBox* cb_YKT = nullptr;
  QCheckBox* cb_VEXA = nullptr;
  QCheckBox* cb_QR = nullptr;
  QLabel* lbl_ConnSystemFlow = nullptr;
  QComboBox* cbb_ConnSystemFlow = nullptr;
  QLabel* lbl_value_ConnSystemFlow = nullptr;
  QLabel* lbl_CardIP = nullptr;
  QLineEdit* edtCardIP = nullptr;
  QLabel* lbl_CardPort = nullptr;
  QLineEdit* edtCardPort = nullptr;
  QLabel* lbl_PlatUrl = nullptr;
  QLineEdit* edt_PlatUrl = nullptr;
  QLabel* lbl_Score = nullptr;
  QLineEdit* edt_Score = nullptr;
  QLabel* lbl_PayPay = nullptr;
  QComboBox* cb_PayPay = nullptr;
  QLabel* lbl_Serial = nullptr;
  QLineEdit* edt_Serial = nullptr;
  QLabel* lbl_Capture = nullptr;
  QComboBox* cbbCapture = nullptr;
  QLabel* lbl_FaceMin = nullptr;
  QLineEdit* edt_FaceMin = nullptr;
  QLabel* lbl_method = nullptr;
  QComboBox* cbb_method = nullptr;
  QLabel* lbl_PayTypeurl = nullptr;
  QLineEdit* edt_PayTypeurl = nullptr;
  QLabel* lbl_applyId = nullptr;
  QLineEdit* edt_applyId = nullptr;
  QLabel* lbl_signKey = nullptr;
  QLineEdit* edt_signKey = nullptr;
  QLabel* lbl_shopId = nullptr;
  QLineEdit* edt_shopId = nullptr;

 protected:
  void FormShow() override;

 private:
  void MakeControls();
  void MakeBasePage();
  void MakeConnectionPages();
  void ApplyCaptions(int payMethod);
  void ShowValueLabels();
  // The interface's value in its label; the value, none without a choice.
  std::optional<int> ShowInterfaceValue();

  IShellUi& FUi;
};
