/*
 * Fills the main menu's hooks with lambdas that build a form on the stack, run it with exec() and
 * destroy it on return. AppRunClass and EktoClient are read at the click, and a missing context
 * gives the summary a null pool.
 */
#include "backoffice/BackOfficeScreens.h"

#include "Public/AppRunClass.h"
#include "backoffice/FrmDish.h"
#include "backoffice/FrmSum.h"
#include "backoffice/FrmSyn.h"
#include "backoffice/FrmSysSet.h"
#include "backoffice/ScreenParts.h"
#include "engine/ConnEKTO.h"
#include "shell/menu/FrmMain.h"

void HandInBackOfficeScreens(TMainMenuScreens& screens) {
  screens.settings = [](QWidget* menu) {
    TfrmSysSet form(BackOfficeUi(), menu);
    form.exec();
  };
  screens.summary = [](QWidget* menu) {
    TfrmSum form(BackOfficeUi(), AppRunClass ? AppRunClass->FPool : nullptr, menu);
    form.exec();
  };
  screens.dishes = [](QWidget* menu) {
    TfrmDish form(BackOfficeUi(), EktoClient, menu);
    form.exec();
  };
  screens.timeSync = [](QWidget* menu) {
    Tfrm_Syn form(TTimeSync(), menu);
    form.exec();
  };
}
