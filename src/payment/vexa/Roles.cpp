/*
 * Keeps the role-discount table in memory and its copy on disk. Both sources, a platform reply and
 * the role file, hold the same JSON and go through Load, which checks the whole text before it
 * replaces anything. Loads and reads take FLock, so a payment thread pricing an amount sees either
 * the old table or the new one, not a mixture.
 */
#include "payment/vexa/Roles.h"

#include "Public/FilePath.h"
#include "Public/LogUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace vexa {
namespace {

using nlohmann::json;

// The role items of a reply, or nothing (with the reason) when it is not a
// valid role reply.
std::optional<std::vector<TRoleItem>> ReadItems(const json& doc, QString& why) {
  if (!doc.is_object()) {
    why = QStringLiteral("not a JSON object");
    return std::nullopt;
  }
  const auto code = doc.find("resultCode");
  if (code == doc.end() || !code->is_string() || code->get<std::string>() != "0000") {
    why = QStringLiteral("resultCode is not 0000");
    return std::nullopt;
  }
  const auto datas = doc.find("datas");
  // An empty list is refused too, so a load cannot wipe out a table already in use.
  if (datas == doc.end() || !datas->is_array() || datas->empty()) {
    why = QStringLiteral("no datas");
    return std::nullopt;
  }
  std::vector<TRoleItem> items;
  for (const json& e : *datas) {
    const auto id = e.is_object() ? e.find("roleId") : e.end();
    const auto per = e.is_object() ? e.find("discount") : e.end();
    // One bad element refuses the whole reply. The object test comes first, so the iterators of a
    // non-object are not looked into; items.size() is the zero-based position of the element in
    // question.
    if (!e.is_object() || id == e.end() || !id->is_number_integer() || per == e.end() ||
        !per->is_number()) {
      why = QStringLiteral("element %1 has no integer roleId or number discount").arg(items.size());
      return std::nullopt;
    }
    const auto roleId = id->get<int64_t>();
    if (roleId < INT32_MIN || roleId > INT32_MAX) {
      why = QStringLiteral("element %1: roleId out of range").arg(items.size());
      return std::nullopt;
    }
    // Raw() counts ten-thousandths, so a discount of 8.5 is stored as 85000.
    items.push_back({static_cast<int>(roleId), Money::FromDouble(per->get<double>()).Raw()});
  }
  return items;
}

}  // namespace

TRoles::TRoles() : TObjBase(nullptr) {}

TRoles::TRoles(QString fileName) : TObjBase(nullptr), FFileName(std::move(fileName)) {}

// The default path is worked out at each call, so the shared table can be created before the
// program folder is asked for.
QString TRoles::FileName() const {
  return FFileName.isEmpty() ? TFilePath::ParaPath() + QStringLiteral("roles.json") : FFileName;
}

// FLoaded stays set: an emptied table still counts as loaded, and Count() tells the two states
// apart.
void TRoles::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TRoles::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::vector<TRoleItem> TRoles::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

bool TRoles::Loaded() const {
  std::lock_guard guard(FLock);
  return FLoaded;
}

bool TRoles::Load(const QString& text, const char* where) {
  const json doc = json::parse(text.toStdString(), nullptr, false);
  QString why;
  auto items = ReadItems(doc, why);
  if (!items) {
    WriteLog(LOG_ERROR, QStringLiteral("TRoles.%1 - %2").arg(QLatin1String(where), why));
    return false;
  }
  // Parsing is done before the lock is taken, so readers wait only for the swap.
  std::lock_guard guard(FLock);
  FItems = std::move(*items);
  FLoaded = true;
  return true;
}

bool TRoles::LoadFromFile() {
  QFile file(FileName());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  return Load(platform::GbkDecode(file.readAll()), "LoadFromFile");
}

bool TRoles::LoadFromJson(const QString& text) {
  if (text.trimmed().isEmpty()) return false;
  if (!Load(text, "LoadFromJson")) return false;
  // Only a reply that loaded replaces the last good file.
  QString lines = text;
  // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn them
  // into CR CR LF.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(u'\n', QStringLiteral("\r\n"));
  const QString file = FileName();
  QDir().mkpath(QFileInfo(file).absolutePath());
  // A failed write is only logged, because the new table is already in use in memory.
  if (!platform::WriteFileAtomically(file, platform::GbkEncode(lines))) {
    WriteLog(LOG_ERROR, QStringLiteral("TRoles.LoadFromJson - %1 could not be written").arg(file));
  }
  return true;
}

// 12.34 at 8.5 is 123400 x 85000 / 1000000 = 10489 thousandths, stored as raw 104890, or 10.489.
// The product is taken in 128 bits so that a large amount cannot overflow. If an id occurs twice,
// the earlier item counts.
bool TRoles::CalcDiscount(int roleId, Money amount, Money& discounted) const {
  discounted = amount;
  std::lock_guard guard(FLock);
  for (const TRoleItem& item : FItems) {
    if (item.RoleCode != roleId) continue;
    // cents x tenths = raw / 100 x per / 10000, in thousandths of a yuan.
    const __int128 thousandths = static_cast<__int128>(amount.Raw()) * item.RolePer / 1000000;
    discounted = Money::FromRaw(static_cast<int64_t>(thousandths * 10));
    return true;
  }
  return false;
}

// Created at the first call, which C++ makes safe when several threads arrive together.
std::shared_ptr<TRoles> SharedRoles() {
  static const auto roles = std::make_shared<TRoles>();
  return roles;
}

}  // namespace vexa
