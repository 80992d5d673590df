/*
 * Builds the surroundings the checkout tests run in: a temporary folder as the application path, a
 * context loaded from files written there, and a recorder in the display's place. CheckoutHome
 * writes the settings and language files first, lets the context load them, adds the dishes and
 * then publishes the context through AppRunClass. TDisplayRecorder puts itself into hDisplay and
 * keeps what its port receives under a lock. Their destructors take these globals back, whereas
 * the shared checkout state has to be cleared with ResetCheckoutState.
 */
#include "CheckoutTestSupport.h"

#include "Public/FilePath.h"
#include "checkout/CheckoutMessages.h"
#include "datastore/Waress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <stdexcept>

TCheckoutFolder::TCheckoutFolder() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
  TFilePath::SetAppPath(dir_.path());
}

// Runs before the member dir_ is destroyed, so the application path never names a removed folder.
TCheckoutFolder::~TCheckoutFolder() { TFilePath::SetAppPath(QString()); }

QString TCheckoutFolder::Path() const { return QDir(dir_.path()).absolutePath() + u'/'; }

// Creates missing parent folders and replaces an existing file; a failed open or a short write
// throws.
void TCheckoutFolder::WriteBytes(const QString& relative, const QByteArray& bytes) const {
  const QString path = File(relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write fixture");
}

namespace {

QString SourceDir() {
  const QByteArray dir = qgetenv("VELMORA_TEST_SOURCE");
  return dir.isEmpty() ? QStringLiteral(".") : QString::fromLocal8Bit(dir);
}

}  // namespace

CheckoutHome::CheckoutHome(const QStringList& settings, const std::vector<TTestDish>& dishes) {
  QString ini = QStringLiteral("[SYSTEM]\r\nbFrist=0\r\n");
  // Lines follow the [SYSTEM] header and belong to it until one of them opens another section.
  for (const QString& line : settings) ini += line + QStringLiteral("\r\n");
  home.WriteBytes(QStringLiteral("SYSTEM.INI"), ini.toLatin1());
  QFile language(SourceDir() + QStringLiteral("/../resources/Language/CHS.ini"));
  language.open(QIODevice::ReadOnly);
  home.WriteBytes(QStringLiteral("Language/CHS.ini"), language.readAll());
  context.LoadSysPara();
  context.LoadLanguage();
  context.FWaress = std::make_shared<Twaress>();
  std::vector<TwareItem> items;
  for (const TTestDish& d : dishes) {
    TwareItem item;
    item.DishID = QString::fromUtf8(d.id);
    item.DishName = QString::fromUtf8(d.name);
    // The price must be a text that Money::Parse accepts, as the result is dereferenced directly.
    item.DishPrice = *Money::Parse(QString::fromUtf8(d.price));
    item.Guid = QString::fromUtf8(d.guid);
    item.BarCode = QStringLiteral("69") + item.DishID;
    items.push_back(item);
  }
  context.FWaress->SetItems(std::move(items));
  AppRunClass = &context;
}

CheckoutHome::~CheckoutHome() {
  // Leaves the pointer alone if another context has been published since.
  if (AppRunClass == &context) AppRunClass = nullptr;
}

// The last two prices lie halfway between cents: rounding half up gives 3.34 and 3.35, half to
// even 3.34 for both.
std::vector<TTestDish> CheckoutHome::DefaultDishes() {
  return {{"1001", "红烧肉", "18.00", "g-1001"},
          {"1002", "番茄炒蛋", "8.50", "g-1002"},
          {"1003", "米饭", "1.50", "g-1003"},
          {"1004", "半价汤", "3.335", "g-1004"},
          {"1005", "小菜", "3.345", "g-1005"}};
}

void CheckoutHome::MakePrompts(const QStringList& texts) {
  for (const QString& text : texts)
    home.WriteBytes(QStringLiteral("Voice/Woman/") + text + QStringLiteral(".wav"), "RIFF");
}

void CheckoutHome::MakeIcons() {
  // QImage::save creates no folders, so the path must exist first.
  QDir().mkpath(home.File(QStringLiteral("Png/System")));
  for (const char* name : {"Server.png", "ServerErr.png", "Wx.png", "WxErr.png", "Local.png",
                           "LocalErr.png"}) {
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(Qt::darkCyan);
    icon.save(home.File(QStringLiteral("Png/System/") + QString::fromLatin1(name)));
  }
}

void CheckoutHome::CopyResources() {
  const QString from = SourceDir() + QStringLiteral("/../resources/");
  for (const char* name : {"loading.gif", "Png/System/Header.png", "Png/System/backgroup.png",
                           "Png/System/Server.png", "Png/System/ServerErr.png", "Png/System/Local.png",
                           "Png/System/LocalErr.png",
                           "Png/System/Work/Cancel.png"}) {
    QFile file(from + QString::fromLatin1(name));
    // A resource that cannot be opened is left out without an error.
    if (file.open(QIODevice::ReadOnly)) home.WriteBytes(QString::fromLatin1(name), file.readAll());
  }
}

TDisplayRecorder::TDisplayRecorder() {
  port_ = std::make_unique<platform::TMessagePort>(this, [this](const platform::TWinMessage& m) {
    std::lock_guard lock(m_);
    messages_.push_back({m.msg, m.wParam, m.text});
    return qintptr{0};
  });
  before_ = hDisplay.exchange(this);
}

TDisplayRecorder::~TDisplayRecorder() {
  QObject* self = this;
  // Puts the former receiver back only if this one is still registered, and does so before the
  // port goes away.
  hDisplay.compare_exchange_strong(self, before_);
  port_.reset();
}

std::vector<TDisplayRecorder::Message> TDisplayRecorder::Messages() const {
  // Returns a copy, so the caller can walk it without the lock while messages still arrive.
  std::lock_guard lock(m_);
  return messages_;
}

QStringList TDisplayRecorder::Texts(quintptr command) const {
  std::lock_guard lock(m_);
  QStringList texts;
  for (const Message& m : messages_)
    if (m.msg == WM_DISPLAYCMD && m.command == command) texts << m.text;
  return texts;
}

void TDisplayRecorder::Clear() {
  std::lock_guard lock(m_);
  messages_.clear();
}

void ResetCheckoutState() {
  TCheckoutState& s = CheckoutState();
  s.EndPayment();
  s.ResetOrder();
  s.bReadyToPay = false;
  s.PayState = 0;
  s.bPaid = false;
  s.bPaidHold = false;
  s.bQrPending = false;
  s.FacePayMode = 0;
  s.FacePayModeStart = 0;
  s.bPlateOn = false;
  s.bCorrecting = false;
  s.bIdChecking = false;
  s.bPosWaitPin = false;
  // The one flag whose cleared state is true.
  s.bOperatorCancelled = true;
  s.bScreenPaused = false;
  s.LastStatus = 0;
  s.SetRecognition(QString());
}

TCheckoutEnv TestEnv(CheckoutHome& home, std::shared_ptr<QStringList> played, TEKTO* engine) {
  TCheckoutEnv env;
  env.context = &home.context;
  env.engine = engine;
  env.notifyPort = 0;
  // Each player made shares the same list, so prompts from several players end up in `played`.
  env.promptPlayer = [played] { return std::make_unique<TRecordingPlayer>(played); };
  // Pauses return at once, so tests do not wait. The environment points into `home`, which must
  // outlive it.
  env.pause = [](int) {};
  return env;
}
