#pragma once
// The RFID tags. Nothing in the program fills the list yet; releasing a tag
// goes through the database procedure SP_SetRFIDLink, and only for a code
// the list holds.

#include "datastore/ObjBase.h"

#include "Public/Money.h"

#include <QString>

#include <optional>
#include <vector>

struct TTagItem {
  int KeyID = 0;
  int POSID = 0;
  QString UID;
  QString DishID;
  Money UnitPrice;
  Money Measure;
  Money TotalPrice;

  bool operator==(const TTagItem&) const = default;
};

// SP_SetRFIDLink answers "0" or "1" when the tag is free afterwards;
// anything else (an empty answer after an error included) is a failure.
bool RfidLinkReleased(const QString& output);

class TTags : public TObjBase {
 public:
  using TObjBase::TObjBase;

  void Clear() override;
  int Count() const;
  std::vector<TTagItem> Items() const;
  void Add(const TTagItem& tag);

  std::optional<TTagItem> FindByUID(const QString& uid) const;
  // Releases the tag in the database; on success it leaves the list. A
  // code the list does not hold is no tag: false, and nothing is asked.
  bool ReleaseTag(const QString& uid);

 private:
  std::vector<TTagItem> FItems;
};

// The dishes set as defaults per meal; nothing loads or reads them.
struct TDefaultWareItem {
  int Code = 0;
  QString MealCode;
  QString WaresCode;
  int No = 0;
};

class TDefaultWaress : public TObjBase {
 public:
  using TObjBase::TObjBase;
  void Clear() override;
  int Count() const;

 private:
  std::vector<TDefaultWareItem> FItems;
};
