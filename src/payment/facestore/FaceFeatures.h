#pragma once
// The face feature store: the persons enrolled at the face-pass platform,
// each with the face feature the face engine compares camera faces against.
// The program has two, made and freed with the run-time context
// (FaceStores.h): FaceFeatures, every enrolled person, loaded from the
// feature folder and updated by the feature download; SimilarFaces, the
// candidates of the last match.
//
// Every operation takes the store's lock. A caller that walks the items
// itself (the match reads every feature) holds the lock for the whole walk
// (TStoreLock), so no feature is released while it compares against it.
// Files are read before the lock is taken, so a match never waits on the
// disk.

#include "Public/FilePath.h"
#include "payment/facestore/FaceFeatureItem.h"
#include "payment/facestore/ObjBase.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

namespace payment::facestore {

// What the ID-digit check reads of a candidate.
struct TFacePerson {
  QString cid;
  QString certNo;
};

class TFaceFeatures : public TObjBase {
 public:
  using ItemClass = TFaceFeatureItem;

  TFaceFeatures() = default;
  ~TFaceFeatures() override;

  // Releases every feature and removes every item.
  void Clear() override;
  int Count() const;
  // The items that hold a feature (the checkout shows it beside Count).
  int CountWithFeature() const;
  // Adds a copy unless an item with the same cid (exact) is there; false
  // then, and for no item.
  bool AddUnique(const TFaceFeatureItem* item);
  // The first item with the cid; -1 when none.
  int IndexOfCid(const QString& cid) const;
  // The cid of the last item holding the card number; empty when none.
  QString FindCidByIcCode(const QString& icCode) const;
  // custType of the last item with the cid; true when that is not -1.
  // custType is -1 when no item has the cid.
  bool GetCustType(const QString& cid, int& custType) const;
  // cid and certNo of every item, in store order.
  std::vector<TFacePerson> Persons() const;

  // The full load, once when the customer display starts: every *.ff22 file
  // (any letter case) in the folder and its sub-folders, names holding
  // "MURNEVA" left out, in path order without regard to case. A file that
  // is no person is skipped with a log line and the load goes on. False
  // when there was no file; Loaded() is true afterwards either way. `count`
  // is the number of persons added with a feature.
  bool LoadFromDir(const QString& folder, int& count);
  // Takes over the files of the listed cids, last to first: a person not
  // in the store is added (without its card number, which only the full
  // load reads), one that is has its texts, custType and feature replaced
  // (its card number stays). A cid without a file, or whose file is no
  // person, changes nothing. With removeOthers, every person whose cid is
  // not listed (compared without regard to case) is removed and its file
  // deleted. Always true.
  bool UpdateFromList(const QStringList& cids, bool removeOthers,
                      const QString& folder = TFilePath::FeaturePath());

  bool Loaded() const { return FLoaded.load(); }

  // The items, for a caller that holds the lock.
  TFaceFeatureItemS& Items() { return FItems; }
  const TFaceFeatureItemS& Items() const { return FItems; }

 private:
  TFaceFeatureItemS FItems;
  std::atomic<bool> FLoaded{false};
};

}  // namespace payment::facestore
