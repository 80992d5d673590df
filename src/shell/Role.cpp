/*
 * Carries the command framework, from its exceptions and streams to the module tree and the
 * current user. The tree and the user live in two function-level statics that the manager classes
 * share. RegisterModule fills the module tree, while CheckRight looks a command's class up in the
 * current user's own Rights tree. Classes are matched by address, not by name. InitRoleModule and
 * FinalizeRoleModule empty both statics.
 */
#include "shell/Role.h"

#include <algorithm>
#include <array>

// ---- exceptions ----

EAppException::EAppException(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

// The user pointer is stored as it is, not owned, and may be null; it goes stale once the user is
// freed, for example by Logout.
ERoleException::ERoleException(const QString& message, const TUser* user)
    : EAppException(message), FUser(user) {}

ECommandExecuteExeception::ECommandExecuteExeception(const QString& message, const TUser* user,
                                                     const QString& info)
    : ERoleException(message, user), FInfo(info) {}

EUserLoginException::EUserLoginException(const QString& message, const TUser* user,
                                         const QString& text1, const QString& text2)
    : ERoleException(message, user), FText1(text1), FText2(text2) {}

// ---- streams ----

int32_t TStreamIO::ReadInteger(QIODevice& stream) {
  std::array<unsigned char, 4> b{};
  if (stream.read(reinterpret_cast<char*>(b.data()), 4) != 4) {
    throw EAppException(QStringLiteral("读取数据流时到达结尾"));
  }
  // Widening to unsigned first keeps the top byte out of a signed shift. Bytes 02 01 00 00 give 2
  // + 256 = 258, and FF FF FF FF ends up as -1.
  const uint32_t v =
      uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return static_cast<int32_t>(v);
}

void TStreamIO::WriteInteger(QIODevice& stream, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const std::array<char, 4> b{static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff),
                              static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 24 & 0xff)};
  if (stream.write(b.data(), 4) != 4) {
    throw EAppException(QStringLiteral("写入数据流失败"));
  }
}

// ---- node tree ----

TNodes::~TNodes() { Clear(); }

std::unique_ptr<TNodes> TNodes::CreateNode() const { return std::make_unique<TNodes>(); }

void TNodes::WriteData(QIODevice& stream) const {
  // A plain node with two leaf children gives the integers 2, 0, 0, which is 12 bytes.
  TStreamIO::WriteInteger(stream, Count());
  for (const auto& child : FList) child->WriteData(stream);
}

void TNodes::ReadData(QIODevice& stream) {
  // The old children go before anything is read, so a read that throws leaves the node with only
  // what was read so far.
  Clear();
  const int32_t count = TStreamIO::ReadInteger(stream);
  if (count < 0) throw EAppException(QStringLiteral("数据流中的节点数无效"));
  // Every child takes at least four bytes, so a damaged count ends at the
  // end of the stream rather than in an endless loop.
  for (int32_t i = 0; i < count; ++i) AddChild()->ReadData(stream);
}

TNodes* TNodes::AddChild() {
  std::unique_ptr<TNodes> node = CreateNode();
  node->FParent = this;
  FList.push_back(std::move(node));
  // The list owns the node; the returned pointer survives later additions, since only the owning
  // pointers move, and ends with Clear, Delete or the parent.
  return FList.back().get();
}

void TNodes::Clear() {
  while (!FList.empty()) FList.pop_back();
}

void TNodes::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  FList.erase(FList.begin() + index);
}

TNodes* TNodes::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FList[static_cast<size_t>(index)].get();
}

// ---- observer ----

void TSubject::Attach(IObserver* observer) {
  // Duplicates are kept: an observer attached twice is told twice, and each Detach takes away one
  // entry.
  if (observer) FObservers.push_back(observer);
}

void TSubject::Detach(IObserver* observer) {
  const auto it = std::find(FObservers.begin(), FObservers.end(), observer);
  if (it != FObservers.end()) FObservers.erase(it);
}

void TSubject::Notify() {
  // A copy: an observer may detach itself while it is told.
  const std::vector<IObserver*> observers = FObservers;
  // An observer detached during this round is still told from the copy, so it has to stay alive
  // until Notify returns.
  for (IObserver* o : observers) o->Update(this);
}

// ---- commands ----

TCommandClass MakeCommandClass(const QString& name) { return TCommandClass{name, name, name}; }

TCommandClass MakeCommandClass(const QString& name, const QString& caption,
                               const QString& description) {
  return TCommandClass{name, caption, description};
}

TAuthObserverCommand::TAuthObserverCommand(int32_t param) : FParam(param) { Initialize(); }

const TCommandClass& TAuthObserverCommand::Class() {
  // One object for the whole run, because its address is what identifies the class in the trees.
  static const TCommandClass c = MakeCommandClass(QStringLiteral("TAuthObserverCommand"));
  return c;
}

QString TAuthObserverCommand::Describe() const {
  return QStringLiteral("\r执行命令：") + Caption() + QStringLiteral("。\r\n命令说明：") +
         Description() + u'\r';
}

bool TAuthObserverCommand::Execute(int32_t) { return true; }

bool TAuthObserverCommand::CheckRight() const {
  TUser* user = TUserManager::CurrentUser();
  if (!user) {
    throw ECommandExecuteExeception(
        QStringLiteral("可能是您还没有登录，系统无法找到当前用户，您不可以执行本操作。"), nullptr,
        Describe());
  }
  // Only the first node holding the class counts, and a class with no node in Rights passes.
  const TBaseModules* node = user->Rights.FindByClass(&ClassType());
  return !(node && node->Denied);
}

// ---- module tree ----

namespace {

std::unique_ptr<TModules>& Root() {
  static std::unique_ptr<TModules> root;
  return root;
}

std::unique_ptr<TUser>& Current() {
  static std::unique_ptr<TUser> user;
  return user;
}

}  // namespace

std::unique_ptr<TNodes> TBaseModules::CreateNode() const {
  return std::make_unique<TBaseModules>();
}

std::unique_ptr<TNodes> TModules::CreateNode() const { return std::make_unique<TBaseModules>(); }

TBaseModules* TBaseModules::FindByClass(const TCommandClass* commandClass) {
  if (CommandClass == commandClass) return this;
  for (int i = 0; i < Count(); ++i) {
    // The cast holds because both CreateNode overrides make TBaseModules children.
    if (auto* found = static_cast<TBaseModules*>(GetItem(i))->FindByClass(commandClass)) {
      return found;
    }
  }
  return nullptr;
}

TModules* TModuleManager::Modules() { return Root().get(); }

TBaseModules* TModuleManager::RegisterModule(const TCommandClass* parent,
                                             const TCommandClass& commandClass) {
  auto& root = Root();
  if (!root) root = std::make_unique<TModules>();
  if (!parent) {
    root->CommandClass = &commandClass;
    return root.get();
  }
  TBaseModules* holder = root->FindByClass(parent);
  // Parents have to be registered first: a child whose parent is not found goes under the root and
  // is not moved later.
  if (!holder) holder = root.get();
  auto* child = static_cast<TBaseModules*>(holder->AddChild());
  // Only the address is stored, so commandClass has to outlive the tree.
  child->CommandClass = &commandClass;
  return child;
}

// ---- users ----

TUser* TUserManager::CurrentUser() { return Current().get(); }

bool TUserManager::IsLogin() { return Current() != nullptr; }

bool TUserManager::Logout() {
  if (!Current()) {
    throw EUserLoginException(QStringLiteral("在注销或者是退出登录之前，您必须要先登录到系统。"),
                              nullptr);
  }
  // Frees the user together with its Rights; pointers from CurrentUser are invalid from here on.
  Current().reset();
  return true;
}

// A user already logged in is freed and replaced without a Logout.
void TUserManager::Login(std::unique_ptr<TUser> user) { Current() = std::move(user); }

void InitRoleModule() {
  Root().reset();
  Current().reset();
}

void FinalizeRoleModule() {
  // Logout throws when nobody is logged in, hence the question first.
  if (TUserManager::IsLogin()) TUserManager::Logout();
  Root().reset();
}
