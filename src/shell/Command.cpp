/*
 * Builds the program's top-level forms through commands and registers those commands as a tree
 * under the main one. Each form command calls a maker function held in CommandForms() and leaves
 * the widget in ApplicationForms(), from where the start-up shows it and the shutdown destroys it.
 * The makers must therefore be set before a command runs. What an unset maker means differs from
 * command to command.
 */
#include "shell/Command.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>

TCommandForms& CommandForms() {
  static TCommandForms forms;
  return forms;
}

// Owns the forms. The static outlives the QApplication, so TAppFactory's destructor resets them
// while widgets may still be destroyed.
TApplicationForms& ApplicationForms() {
  static TApplicationForms forms;
  return forms;
}

namespace {

class EndLoopOnClose : public QObject {
 public:
  explicit EndLoopOnClose(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close && event->isAccepted()) QCoreApplication::quit();
    return false;
  }
};

}  // namespace

void EndLoopWithMainForm(QWidget* form) {
  if (auto* dialog = qobject_cast<QDialog*>(form)) {
    // A dialog can also end through accept() or reject(), as on Escape; finished covers these too.
    QObject::connect(dialog, &QDialog::finished, qApp, [] { QCoreApplication::quit(); });
  } else {
    // As a child of the form, the filter is deleted with it.
    form->installEventFilter(new EndLoopOnClose(form));
  }
}

const TCommandClass& TfrmMainCommand::Class() {
  static const TCommandClass c = MakeCommandClass(
      QStringLiteral("TfrmMainCommand"), QStringLiteral("主程序"),
      QStringLiteral(
          "此权限为所有系统功能的入口，如果对用户关闭本权限，那么用户将不能够使用任何系统提供"
          "的功能。如果本命令成功执行，那么标志着用户已经成功登录，应用程序已经准备好为用户"
          "提供所有的服务。"));
  return c;
}

// A refused permission does not stop the form from being made and stored; it only turns the result
// to false, which ends the start-up.
bool TfrmMainCommand::Execute(int32_t param) {
  const bool granted = TAuthObserverCommand::Execute(param);
  const auto& make = CommandForms().mainForm;
  std::unique_ptr<QWidget> form = make ? make() : nullptr;
  // Without a main form the message loop would run with nothing to end it.
  if (!form) return false;
  EndLoopWithMainForm(form.get());
  ApplicationForms().mainForm = std::move(form);
  return granted;
}

const TCommandClass& TfrmMonitorCommand::Class() {
  static const TCommandClass c = MakeCommandClass(
      QStringLiteral("TfrmMonitorCommand"), QStringLiteral("用户窗口"), QStringLiteral("用户窗口"));
  return c;
}

bool TfrmMonitorCommand::Execute(int32_t param) {
  const bool granted = TAuthObserverCommand::Execute(param);
  const auto& make = CommandForms().customerDisplay;
  // Without a maker the old Handle stays and the result is still the permission's.
  if (make) {
    ApplicationForms().customerDisplay = make();
    Handle = ApplicationForms().customerDisplay.get();
  }
  return granted;
}

const TCommandClass& TfrmKeyCommand::Class() {
  static const TCommandClass c =
      MakeCommandClass(QStringLiteral("TfrmKeyCommand"), QStringLiteral("虚拟键盘"), QString());
  return c;
}

// Asks for no permission and succeeds even when no keyboard was made.
bool TfrmKeyCommand::Execute(int32_t) {
  const auto& make = CommandForms().keyboard;
  if (make) ApplicationForms().keyboard = make();
  return true;
}

const TCommandClass& TUserLoginCommand::Class() {
  static const TCommandClass c = MakeCommandClass(
      QStringLiteral("TUserLoginCommand"), QStringLiteral("用户登录"),
      QStringLiteral(
          "如果放开本权限，那么本操作员将会允许登录，如果关闭本权限，那么相关操作员将无法登"
          "录。如果您的系统正在维护，不允许特定用户登录，那么可以对其关闭本权限。"));
  return c;
}

bool TUserLoginCommand::Execute(int32_t) {
  const auto& login = CommandForms().login;
  // With no login function set, login is refused.
  return login ? login() : false;
}

const TCommandClass& TRoleManagerCommand::Class() {
  static const TCommandClass c = MakeCommandClass(
      QStringLiteral("TRoleManagerCommand"), QStringLiteral("操作员管理"),
      QStringLiteral(
          "如果完全开启本权限，那么用户将会可以进行操作员角色权限的设置、删除、增加操作员角"
          "色，对操作员进行重新分组等操作"));
  return c;
}

void RegisterCommands() {
  TModuleManager::RegisterModule(nullptr, TfrmMainCommand::Class());
  TModuleManager::RegisterModule(&TfrmMainCommand::Class(), TfrmKeyCommand::Class());
  TModuleManager::RegisterModule(&TfrmMainCommand::Class(), TfrmMonitorCommand::Class());
  TModuleManager::RegisterModule(&TfrmMainCommand::Class(), TUserLoginCommand::Class());
  TModuleManager::RegisterModule(&TfrmMainCommand::Class(), TRoleManagerCommand::Class());
}
