// Velmora: the checkout program of a self-service canteen counter.
#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "backoffice/BackOfficeScreens.h"
#include "checkout/CheckoutHooks.h"
#include "checkout/FrmWorking.h"
#include "checkout/display/DisplayFonts.h"
#include "checkout/display/DrawLineAndText.h"
#include "checkout/display/FrmConsumer.h"
#include "engine/ConnEKTO.h"
#include "payment/onecard/OneCardModule.h"
#include "payment/vexa/VexaModule.h"
#include "platform/SystemVideoInputs.h"
#include "platform/WorkerPool.h"
#include "shell/AppMain.h"
#include "shell/Command.h"
#include "shell/Role.h"
#include "shell/menu/FmSkb.h"
#include "shell/menu/FrmLogin.h"
#include "shell/menu/FrmMain.h"

namespace {

// Every module's start, in this order; they end in the reverse order.
std::vector<TModuleInit> ProgramModules() {
  return {
      {QStringLiteral("daily logs"), InitLogs, FinalizeLogs},
      // COM on the main thread for the card reader: nothing on Linux.
      {QStringLiteral("worker pool"), [] { platform::InitWorkerPool(); },
       platform::FinalizeWorkerPool},
      // The engine client (127.0.0.1:12803, callback ports 42999 and 43000)
      // with its signals; its end tells the engine "client/quit".
      {QStringLiteral("engine client"), [] { InitEngineModule(EnginePortSetting()); },
       FinalizeEngineModule},
      // COM on the main thread for the payment terminal: nothing on Linux.
      {QStringLiteral("module tree"), InitRoleModule, FinalizeRoleModule},
      // COM for the face feature store: nothing on Linux. Then the one-card
      // receive buffer and the upload record list: the one-card link, whose
      // end stops its socket first. The face-pass platform's client and
      // keeper come beside it.
      {QStringLiteral("one-card link"), onecard::InitOneCardModule,
       onecard::FinalizeOneCardModule},
      {QStringLiteral("face-pass platform"), vexa::InitVexaModule, vexa::FinalizeVexaModule},
      {QStringLiteral("asynchronous log"),
       [] { InitAsyncLog(TFilePath::LogPath() + QStringLiteral("FaceComparison.log")); },
       FinalizeAsyncLog},
      // The CRC-8 table is a constant; nothing to build.
      {QStringLiteral("design fonts"), MapDesignFonts, nullptr},
      {QStringLiteral("commands"), RegisterCommands, nullptr},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The cameras the context lists are the system's.
  platform::InstallSystemVideoInputs();
  // The screens the commands open: the main menu, the customer display,
  // the keyboard and the login dialog.
  CommandForms().mainForm = [] { return std::make_unique<TfrmMain>(); };
  CommandForms().customerDisplay = [] { return std::make_unique<Tfrm_Consumer_768_1366>(); };
  CommandForms().keyboard = [] { return std::make_unique<TfmSkb>(); };
  CommandForms().login = [] { return UserLogin(); };
  // The screens the main menu's buttons open.
  HandInBackOfficeScreens(MainMenuScreens());
  // The main menu's 结算: the checkout screen, modal, freed when it closes;
  // it marks the tray picture and hands it to the customer display.
  MainMenuScreens().checkout = [](QWidget* menu) { OpenCheckoutScreen(menu); };
  CheckoutHooks().drawDishLabels = [](const QString& overlay, QImage& picture) {
    return DrawDishLabels(overlay, picture);
  };
  CheckoutHooks().setTrayPicture = SetDisplayTrayPicture;
  CheckoutHooks().trayPictureSize = DisplayTrayPictureSize;
  return RunVelmora(argc, argv, ProgramModules);
}
