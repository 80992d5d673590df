/*
 * Keeps the enrolled persons in memory and brings them in from feature files. LoadFromDir and
 * UpdateFromList both read files into a local list through ReadPerson and take the store's lock
 * only to merge it. The full load appends without comparing cids, whereas the update replaces a
 * person already there. Methods call one another with the lock held, as AddUnique does with
 * IndexOfCid, so the lock must be one the same thread can take again.
 */
#include "payment/facestore/FaceFeatures.h"

#include "Public/FileUtils.h"
#include "Public/LogUtils.h"
#include "payment/facestore/FeatureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace payment::facestore {

// ---- items ----

TFaceFeatureItem::TFaceFeatureItem(const TFaceFeatureItem& other)
    : cid(other.cid),
      certNo(other.certNo),
      icCode(other.icCode),
      name(other.name),
      mobile(other.mobile),
      custType(other.custType) {
  if (other.FFeature) SetFeature(QByteArrayView(other.FFeature.get(), kFeatureSize));
}

TFaceFeatureItem& TFaceFeatureItem::operator=(const TFaceFeatureItem& other) {
  // The copy is made first and then moved in, so a failed allocation leaves this item as it was.
  if (this != &other) *this = TFaceFeatureItem(other);
  return *this;
}

bool TFaceFeatureItem::SetFeature(QByteArrayView bytes) {
  // FeatureSize() reports kFeatureSize for any block held, so no other length may get in. A wrong
  // length also drops the feature held before.
  if (bytes.size() != kFeatureSize) {
    FFeature.reset();
    return false;
  }
  auto block = std::make_unique<uint8_t[]>(kFeatureSize);
  std::memcpy(block.get(), bytes.data(), kFeatureSize);
  FFeature = std::move(block);
  return true;
}

TFaceFeatureItem& TFaceFeatureItemS::Add(TFaceFeatureItem item) {
  // Growing the vector may move its items, so a reference from Add or Item must not be kept past
  // the next Add or Delete.
  FItems.push_back(std::move(item));
  return FItems.back();
}

void TFaceFeatureItemS::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
}

// ---- store ----

namespace {

// Reads one person's file into `read`; a file that is no person is left
// out with a log line, as is a feature the person does not get.
void ReadPerson(const QString& path, bool readIcCode, std::vector<TFaceFeatureItem>& read) {
  TFaceFeatureItem item;
  QString note;
  if (!ReadFeatureFile(path, readIcCode, item, note)) {
    WriteAsyncLog(LOG_WARN, QStringLiteral("Feature file %1 skipped: %2").arg(path, note));
    return;
  }
  if (!note.isEmpty()) WriteAsyncLog(LOG_WARN, QStringLiteral("Feature file %1: %2").arg(path, note));
  read.push_back(std::move(item));
}

}  // namespace

TFaceFeatures::~TFaceFeatures() { Clear(); }

void TFaceFeatures::Clear() {
  TStoreLock guard(*this);
  FItems.Clear();
}

int TFaceFeatures::Count() const {
  TStoreLock guard(*this);
  return FItems.Count();
}

int TFaceFeatures::CountWithFeature() const {
  TStoreLock guard(*this);
  int n = 0;
  for (int i = 0; i < FItems.Count(); ++i) n += FItems.Item(i).FeatureSize() > 0;
  return n;
}

bool TFaceFeatures::AddUnique(const TFaceFeatureItem* item) {
  if (item == nullptr) return false;
  TStoreLock guard(*this);
  // Check and add share one lock, so two threads cannot both add the same cid.
  if (IndexOfCid(item->cid) >= 0) return false;
  FItems.Add(*item);
  return true;
}

int TFaceFeatures::IndexOfCid(const QString& cid) const {
  TStoreLock guard(*this);
  for (int i = 0; i < FItems.Count(); ++i) {
    if (FItems.Item(i).cid == cid) return i;
  }
  return -1;
}

QString TFaceFeatures::FindCidByIcCode(const QString& icCode) const {
  TStoreLock guard(*this);
  for (int i = FItems.Count() - 1; i >= 0; --i) {
    if (FItems.Item(i).icCode == icCode) return FItems.Item(i).cid;
  }
  return {};
}

bool TFaceFeatures::GetCustType(const QString& cid, int& custType) const {
  custType = -1;
  TStoreLock guard(*this);
  for (int i = FItems.Count() - 1; i >= 0; --i) {
    if (FItems.Item(i).cid == cid) {
      custType = FItems.Item(i).custType;
      // The search ends at the last item with the cid even when its type is -1; an earlier
      // duplicate is not consulted.
      return custType != -1;
    }
  }
  return false;
}

std::vector<TFacePerson> TFaceFeatures::Persons() const {
  TStoreLock guard(*this);
  std::vector<TFacePerson> persons;
  persons.reserve(static_cast<size_t>(FItems.Count()));
  for (int i = 0; i < FItems.Count(); ++i) {
    persons.push_back({FItems.Item(i).cid, FItems.Item(i).certNo});
  }
  return persons;
}

bool TFaceFeatures::LoadFromDir(const QString& folder, int& count) {
  // Stays false until the items are in the store, so a reader that sees Loaded() true after a load
  // finds them there.
  FLoaded.store(false);
  count = 0;
  QStringList files;
  FindFilesByExt(folder, QStringLiteral("ff22"), files);
  // Store order decides between items with the same cid or card number, as IndexOfCid takes the
  // first and the card and type lookups the last. Sorting keeps that choice from following the
  // folder's listing order.
  std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  if (files.isEmpty()) {
    FLoaded.store(true);
    return false;
  }
  std::vector<TFaceFeatureItem> read;
  read.reserve(static_cast<size_t>(files.size()));
  for (const QString& path : files) {
    if (QFileInfo::exists(path)) ReadPerson(path, true, read);
  }
  {
    TStoreLock guard(*this);
    for (auto& item : read) {
      // Counted before the move, which takes the feature out of the item.
      count += item.FeatureSize() > 0;
      FItems.Add(std::move(item));
    }
  }
  FLoaded.store(true);
  return true;
}

bool TFaceFeatures::UpdateFromList(const QStringList& cids, bool removeOthers,
                                   const QString& folder) {
  WriteAsyncLog(LOG_MSG, QStringLiteral("Features wait to update, Content as follow: %1")
                             .arg(cids.join(QStringLiteral(","))));
  // The files first, without the lock.
  std::vector<TFaceFeatureItem> read;
  // A cid listed twice is read twice, and the merge below lets the second reading replace the
  // first.
  for (qsizetype i = cids.size() - 1; i >= 0; --i) {
    const QString path = FeatureFileName(folder, cids[i]);
    if (path.isEmpty()) {
      WriteAsyncLog(LOG_WARN, QStringLiteral("Feature update: a cid of %1 characters is not "
                                             "[A-Za-z0-9_-]{1,64}; skipped")
                                  .arg(cids[i].size()));
      continue;
    }
    if (QFileInfo::exists(path)) ReadPerson(path, false, read);
  }

  QStringList removed;
  {
    TStoreLock guard(*this);
    for (auto& item : read) {
      const int at = IndexOfCid(item.cid);
      if (at < 0) {
        FItems.Add(std::move(item));
        continue;
      }
      // Everything from the file but the card number, which the update does
      // not read.
      TFaceFeatureItem& present = FItems.Item(at);
      // The card number must be carried over before the move overwrites the old item.
      item.icCode = present.icCode;
      present = std::move(item);
    }
    // An empty list matches nobody: with removeOthers it empties the store and deletes those
    // persons' files.
    if (removeOthers) {
      QSet<QString> listed;
      for (const QString& cid : cids) listed.insert(cid.toCaseFolded());
      // Backwards, as Delete shifts later items down; going up, the item after a deleted one would
      // be skipped.
      for (int i = FItems.Count() - 1; i >= 0; --i) {
        if (listed.contains(FItems.Item(i).cid.toCaseFolded())) continue;
        removed << FItems.Item(i).cid;
        FItems.Delete(i);
      }
    }
  }
  // The files go after the lock is given back, so no match waits for it.
  for (const QString& cid : removed) {
    const QString path = FeatureFileName(folder, cid);
    if (!path.isEmpty()) QFile::remove(path);
  }
  WriteAsyncLog(LOG_MSG, removeOthers ? QStringLiteral("Features removes more completily")
                                      : QStringLiteral("bAll is false, so exit!"));
  return true;
}

}  // namespace payment::facestore
