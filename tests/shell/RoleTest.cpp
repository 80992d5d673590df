/*
 * Checks the role layer from the bottom up: the node tree and its byte stream, the module tree
 * built on it, commands with their right check, the login state, and the subject that notifies
 * observers. The module, right and login tests work on static state, so they run under a fixture
 * that initialises it before each test and finalises it afterwards. Stream tests save a small
 * sample tree and compare bytes, then load bytes and inspect the rebuilt nodes. Command classes
 * are told apart by the address of their descriptor, so the descriptors here have static lifetime.
 */
#include "shell/Role.h"

#include <gtest/gtest.h>

#include "shell/support/QtPrinters.h"

#include <QBuffer>

#include "support/TestHome.h"

namespace {

// root(child(grandchild), child)
void BuildSample(TNodes& root) {
  TNodes* first = root.AddChild();
  first->AddChild();
  root.AddChild();
}

// QBuffer writes into its own internal array here, and the return by value copies the bytes out
// before the buffer goes.
QByteArray Save(const TNodes& node) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  node.SaveToStream(buffer);
  return buffer.data();
}

// The module tree keeps the address of these constants, as the check of root->CommandClass against
// &kA shows, so they must outlive every tree.
const TCommandClass kA = MakeCommandClass(QStringLiteral("TA"));
const TCommandClass kB = MakeCommandClass(QStringLiteral("TB"));
const TCommandClass kC = MakeCommandClass(QStringLiteral("TC"));
const TCommandClass kUnknown = MakeCommandClass(QStringLiteral("TUnknown"));

class ModuleTree : public testing::Test {
 protected:
  void SetUp() override { InitRoleModule(); }
  void TearDown() override { FinalizeRoleModule(); }
};

}  // namespace

TEST(NodeStream, ChildCountsDepthFirstAsLittleEndianIntegers) {
  TNodes root;
  BuildSample(root);
  // Each node writes its child count in four bytes and then its children: 2 for the root, 1 for
  // the first child, 0 for the grandchild, 0 for the second child.
  EXPECT_EQ(Save(root), HexBytes("02000000 01000000 00000000 00000000"));
}

TEST(NodeStream, ReadingRebuildsTheShapeAndReplacesTheOldChildren) {
  TNodes source;
  BuildSample(source);
  const QByteArray bytes = Save(source);

  TNodes copy;
  // Three old children against two in the stream: a load that appended would end with five, one
  // that overwrote in place would keep the third.
  copy.AddChild();
  copy.AddChild();
  copy.AddChild();
  QBuffer in;
  in.setData(bytes);
  in.open(QIODevice::ReadOnly);
  copy.LoadFromStream(in);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetItem(0)->Count(), 1);
  EXPECT_EQ(copy.GetItem(1)->Count(), 0);
  // The stream holds counts and no parent links, so loading has to set the parent itself.
  EXPECT_EQ(copy.GetItem(0)->GetItem(0)->Parent(), copy.GetItem(0));
  EXPECT_EQ(Save(copy), bytes);
}

TEST(NodeStream, CutShortOrNegativeCountIsAnErrorNotAHang) {
  // In order: a count with three of its four bytes; a root promising two children whose first
  // promises one that never comes; -1; and 2147483647 with nothing behind it, which must fail at
  // the first missing child.
  for (const char* hex : {"0200 00", "02000000 01000000", "ffffffff", "ffffff7f"}) {
    TNodes node;
    QBuffer in;
    in.setData(HexBytes(hex));
    in.open(QIODevice::ReadOnly);
    EXPECT_THROW(node.LoadFromStream(in), EAppException) << hex;
  }
}

TEST(NodeStream, DeleteOutsideTheListDoesNothing) {
  TNodes root;
  BuildSample(root);
  // With two children the valid indexes are 0 and 1, so Count() is the first one past the end.
  root.Delete(root.Count());
  root.Delete(-1);
  EXPECT_EQ(root.Count(), 2);
  root.Delete(0);
  ASSERT_EQ(root.Count(), 1);
  // The first child had a grandchild, so a remaining child with none proves that index 0 was the
  // one removed.
  EXPECT_EQ(root.GetItem(0)->Count(), 0);
}

TEST_F(ModuleTree, ClassUnderAnUnknownParentGoesUnderTheRoot) {
  EXPECT_EQ(TModuleManager::Modules(), nullptr);
  TBaseModules* root = TModuleManager::RegisterModule(nullptr, kA);
  EXPECT_EQ(root, TModuleManager::Modules());
  EXPECT_EQ(root->CommandClass, &kA);
  TBaseModules* b = TModuleManager::RegisterModule(&kA, kB);
  // kUnknown has not been registered, so the search for the parent fails and the root takes the
  // child.
  TBaseModules* c = TModuleManager::RegisterModule(&kUnknown, kC);
  EXPECT_EQ(b->Parent(), root);
  EXPECT_EQ(c->Parent(), root);
  EXPECT_EQ(root->Count(), 2);
}

TEST_F(ModuleTree, FindIsDepthFirstPreOrder) {
  TModuleManager::RegisterModule(nullptr, kA);
  TBaseModules* b = TModuleManager::RegisterModule(&kA, kB);
  // C under B (depth 2), then C again directly under the root (depth 1):
  // pre-order finds the one under B first.
  TBaseModules* deepC = TModuleManager::RegisterModule(&kB, kC);
  TModuleManager::RegisterModule(&kA, kC);
  EXPECT_EQ(TModuleManager::Modules()->FindByClass(&kC), deepC);
  EXPECT_EQ(deepC->Parent(), b);
  // Must stay ahead of the next registration, which puts kUnknown into the tree.
  EXPECT_EQ(TModuleManager::Modules()->FindByClass(&kUnknown), nullptr);
  // A second registration under C goes under the first C found.
  TBaseModules* again = TModuleManager::RegisterModule(&kC, kUnknown);
  EXPECT_EQ(again->Parent(), deepC);
}

namespace {

class TProbeCommand : public TAuthObserverCommand {
 public:
  using TAuthObserverCommand::TAuthObserverCommand;
  // The function-local static gives one descriptor with one address, shared by ClassType() and the
  // rights entry in the denial test.
  static const TCommandClass& Class() {
    static const TCommandClass c = MakeCommandClass(QStringLiteral("TProbeCommand"),
                                                    QStringLiteral("探针"), QStringLiteral("说明"));
    return c;
  }
  const TCommandClass& ClassType() const override { return Class(); }
};

}  // namespace

TEST(Command, DescribeAndBaseDefaults) {
  TProbeCommand probe(7);
  EXPECT_EQ(probe.Describe(), QStringLiteral("\r执行命令：探针。\r\n命令说明：说明\r"));
  EXPECT_EQ(probe.Param(), 7);
  EXPECT_TRUE(probe.Execute());
  TAuthObserverCommand base;
  // Without a caption or description of its own, a command shows its class name for both.
  EXPECT_EQ(base.Caption(), u"TAuthObserverCommand");
  EXPECT_EQ(base.Description(), u"TAuthObserverCommand");
}

TEST_F(ModuleTree, CheckRightNeedsALoggedInUserAndHonoursADenial) {
  TProbeCommand probe;
  try {
    probe.CheckRight();
    FAIL() << "no exception";
  } catch (const ECommandExecuteExeception& e) {
    EXPECT_EQ(e.Message(), u"可能是您还没有登录，系统无法找到当前用户，您不可以执行本操作。");
    EXPECT_EQ(e.Info(), probe.Describe());
  }
  // Login takes the ownership, so a raw pointer is kept to edit the rights afterwards.
  auto user = std::make_unique<TUser>(QStringLiteral("op"));
  TUser* u = user.get();
  TUserManager::Login(std::move(user));
  // A user with no rights entry at all passes: the entry added below refuses because it is marked
  // Denied.
  EXPECT_TRUE(probe.CheckRight());
  auto* node = static_cast<TBaseModules*>(u->Rights.AddChild());
  node->CommandClass = &TProbeCommand::Class();
  node->Denied = true;
  EXPECT_FALSE(probe.CheckRight());
}

TEST_F(ModuleTree, LogoutWithoutUserIsRefused) {
  // The right test above ends with its user logged in, so in a shared process this holds only
  // because the fixture clears the login as well.
  EXPECT_FALSE(TUserManager::IsLogin());
  EXPECT_THROW(TUserManager::Logout(), EUserLoginException);
  TUserManager::Login(std::make_unique<TUser>(QStringLiteral("op")));
  EXPECT_TRUE(TUserManager::Logout());
  EXPECT_EQ(TUserManager::CurrentUser(), nullptr);
}

namespace {
struct Recorder : IObserver {
  std::vector<int>* log;
  int id;
  Recorder(std::vector<int>* l, int i) : log(l), id(i) {}
  void Update(TSubject*) override { log->push_back(id); }
};
}  // namespace

TEST(Subject, NotifiesInAttachOrderAndSkipsDetached) {
  std::vector<int> log;
  Recorder one(&log, 1), two(&log, 2), three(&log, 3);
  TSubject s;
  s.Attach(&one);
  s.Attach(&two);
  s.Attach(&three);
  // Taking out the middle observer shows both that it is skipped and that the others keep their
  // order.
  s.Detach(&two);
  s.Notify();
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
}
