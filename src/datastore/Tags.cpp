/*
 * Keeps the tag list in memory under FLock and frees tags through a database procedure. A tag
 * leaves the list only after the procedure's answer says it is free. Readers get copies, so
 * nothing they hold points into the list once the lock is gone.
 */
#include "datastore/Tags.h"

#include "Public/LogUtils.h"

#include <algorithm>

bool RfidLinkReleased(const QString& output) { return output == u"0" || output == u"1"; }

void TTags::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TTags::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::vector<TTagItem> TTags::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

void TTags::Add(const TTagItem& tag) {
  std::lock_guard guard(FLock);
  FItems.push_back(tag);
}

std::optional<TTagItem> TTags::FindByUID(const QString& uid) const {
  std::lock_guard guard(FLock);
  for (const TTagItem& t : FItems) {
    if (t.UID == uid) return t;
  }
  return std::nullopt;
}

// FLock is held across the database call, so the list cannot change between the check and the
// removal.
bool TTags::ReleaseTag(const QString& uid) {
  if (uid.isEmpty()) return false;
  std::lock_guard guard(FLock);
  // Order lines carry a dish's food identifier or a bar code in the same
  // field; only a code the tag list holds is a tag.
  if (std::none_of(FItems.begin(), FItems.end(), [&](const TTagItem& t) { return t.UID == uid; }))
    return false;
  TPoolLease conn = Acquire();
  if (!conn) return false;
  // The answer text alone decides about success; it starts empty, which RfidLinkReleased counts as
  // failure.
  QString output;
  conn->SQLExecProc(QStringLiteral("SP_SetRFIDLink"),
                    {QString(), uid, QString(), Money(), Money::FromYuan(1), Money(), 1, QString()},
                    output, true, nullptr);
  // The connection is given up as soon as the answer is in, before the list work.
  conn.Release();
  if (!RfidLinkReleased(output)) return false;
  const auto it =
      std::find_if(FItems.begin(), FItems.end(), [&](const TTagItem& t) { return t.UID == uid; });
  if (it != FItems.end()) FItems.erase(it);
  return true;
}

void TDefaultWaress::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TDefaultWaress::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}
