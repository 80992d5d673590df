#pragma once
// The command and module framework: command objects with a caption, a
// description and Execute; a tree of nodes that can be written to and read
// from a stream; the module tree of registered command classes; the holder
// of the current user; and the framework's exceptions.

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class TUser;

// ---- exceptions ----

class EAppException : public std::runtime_error {
 public:
  explicit EAppException(const QString& message);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

class ERoleException : public EAppException {
 public:
  ERoleException(const QString& message, const TUser* user);
  // The user the refusal is about; may be none.
  const TUser* User() const { return FUser; }

 private:
  const TUser* FUser;
};

// A command refused.
class ECommandExecuteExeception : public ERoleException {
 public:
  ECommandExecuteExeception(const QString& message, const TUser* user, const QString& info);
  const QString& Info() const { return FInfo; }

 private:
  QString FInfo;
};

// A login or logout refused.
class EUserLoginException : public ERoleException {
 public:
  EUserLoginException(const QString& message, const TUser* user, const QString& text1 = {},
                      const QString& text2 = {});
  const QString& Text1() const { return FText1; }
  const QString& Text2() const { return FText2; }

 private:
  QString FText1;
  QString FText2;
};

// ---- reference counting that never frees ----

// Objects handed out through interfaces whose lifetime their creator keeps:
// the count is kept, but reaching zero frees nothing.
class TNoLifeInterface {
 public:
  virtual ~TNoLifeInterface() = default;
  virtual int _AddRef() { return ++FRefCount; }
  virtual int _Release() { return --FRefCount; }

 protected:
  int FRefCount = 0;
};

// ---- streams ----

class TStreamIO {
 public:
  // One 4-byte little-endian integer; throws EAppException when the stream
  // ends before four bytes.
  static int32_t ReadInteger(QIODevice& stream);
  static void WriteInteger(QIODevice& stream, int32_t value);
};

// ---- node tree ----

// A node with an ordered list of children. Stream form: the number of
// children, then each child's data in order, recursively; a node class with
// data of its own writes it in its WriteData override.
class TNodes {
 public:
  TNodes() = default;
  virtual ~TNodes();
  TNodes(const TNodes&) = delete;
  TNodes& operator=(const TNodes&) = delete;

  // A new node of the same kind.
  virtual std::unique_ptr<TNodes> CreateNode() const;
  virtual void SaveToStream(QIODevice& stream) const { WriteData(stream); }
  virtual void LoadFromStream(QIODevice& stream) { ReadData(stream); }
  virtual void WriteData(QIODevice& stream) const;
  // Replaces the children by those in the stream.
  virtual void ReadData(QIODevice& stream);
  virtual TNodes* AddChild();

  void Clear();
  // Does nothing for an index outside 0 .. Count() - 1.
  void Delete(int index);
  int Count() const { return static_cast<int>(FList.size()); }
  TNodes* GetItem(int index) const;
  TNodes* Parent() const { return FParent; }

 private:
  std::vector<std::unique_ptr<TNodes>> FList;
  TNodes* FParent = nullptr;
};

// ---- observer ----

class TSubject;

class IObserver {
 public:
  virtual ~IObserver() = default;
  virtual void Update(TSubject* subject) = 0;
};

class TSubject : public TNoLifeInterface {
 public:
  TSubject() = default;
  virtual void Attach(IObserver* observer);
  virtual void Detach(IObserver* observer);
  // Tells every attached observer, in the order they were attached.
  virtual void Notify();

 private:
  std::vector<IObserver*> FObservers;
};

// ---- commands ----

// What the module tree knows of a command class without an instance of it:
// its name, caption and description.
struct TCommandClass {
  QString name;
  QString caption;
  QString description;
};

class TAuthObserverCommand : public TSubject {
 public:
  explicit TAuthObserverCommand(int32_t param = 0);
  ~TAuthObserverCommand() override = default;

  static const TCommandClass& Class();
  // The class of this object; each command class gives its own.
  virtual const TCommandClass& ClassType() const { return Class(); }

  virtual bool Initialize() { return true; }
  QString Caption() const { return ClassType().caption; }
  QString Description() const { return ClassType().description; }
  // "\r执行命令：" caption "。\r\n命令说明：" description "\r".
  virtual QString Describe() const;
  // The base grants every command.
  virtual bool Execute(int32_t param = 0);
  // Raises ECommandExecuteExeception when nobody is logged in; otherwise
  // true unless the current user's rights deny this command.
  virtual bool CheckRight() const;

  int32_t Param() const { return FParam; }

 private:
  int32_t FParam;
};

// A command class whose caption and description are its name, as the base
// class gives them.
TCommandClass MakeCommandClass(const QString& name);
TCommandClass MakeCommandClass(const QString& name, const QString& caption,
                               const QString& description);

// ---- module tree ----

class TBaseModules : public TNodes {
 public:
  std::unique_ptr<TNodes> CreateNode() const override;
  // Depth first, pre-order from this node: the first node holding the
  // class, else none.
  TBaseModules* FindByClass(const TCommandClass* commandClass);

  const TCommandClass* CommandClass = nullptr;
  // Set in a user's rights tree for a command the user may not run.
  bool Denied = false;
};

class TModules : public TBaseModules {
 public:
  std::unique_ptr<TNodes> CreateNode() const override;
};

class TModuleManager {
 public:
  // The root; none before the first registration.
  static TModules* Modules();
  // Without a parent the root holds the class and is returned; with one the
  // class becomes a child of the first node holding the parent (the root
  // when none does) and that child is returned.
  static TBaseModules* RegisterModule(const TCommandClass* parent,
                                      const TCommandClass& commandClass);
};

// ---- users ----

class TUser {
 public:
  explicit TUser(const QString& name) : Name(name) {}
  QString Name;
  // The commands the user may run; a node marked Denied refuses its class.
  TModules Rights;
};

class TUserManager {
 public:
  static TUser* CurrentUser();
  static bool IsLogin();
  // Raises EUserLoginException when nobody is logged in.
  static bool Logout();
  // Makes `user` the current user (the login of a later piece of work).
  static void Login(std::unique_ptr<TUser> user);
};

// Module start and end of the framework: the tree and the current user
// begin as none; the end logs out a logged-in user and frees the tree.
void InitRoleModule();
void FinalizeRoleModule();
