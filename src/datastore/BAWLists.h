#pragma once
// The black and white card lists (T_B_BAWList). Card numbers are kept as
// decimal numbers without leading zeros, as the one-card link stores them.

#include "datastore/ObjBase.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

struct TBAWListItem {
  int Code = 0;  // fCode, the row's identity
  QString Key;
  QString CardNo;
  uint8_t Sign = 0;
  uint8_t bClass = 0;  // which of the two lists
  uint8_t Upload = 0;

  bool operator==(const TBAWListItem&) const = default;
};

class TBAWLists : public TObjBase {
 public:
  enum FindMode {
    kByCode = 0,
    kByKey = 1,
    kByCardNo = 2,
    kBySign = 3,
    kByClass = 4,
    kByUpload = 5
  };

  using TObjBase::TObjBase;

  void Clear() override;
  int Count() const;
  std::vector<TBAWListItem> Items() const;
  void SetItems(std::vector<TBAWListItem> items);

  bool LoadFromDB(const QString& condition = {});
  // The lists came whole from the database (or were handed in whole) and
  // were not cleared since: until then no card can be checked offline.
  bool Loaded() const { return FLoaded.load(); }
  // The value is read as a decimal number and compared as decimal text, so
  // "00012345" finds 12345; a value that is not a number finds nothing.
  std::optional<TBAWListItem> Find(const QString& value, int mode) const;
  // Stores the card unless the table has it already; memory changes only
  // once the database holds the row, and an entry already in memory is
  // updated rather than added again. `item.Code` receives the row's identity.
  bool Add(TBAWListItem& item);
  // Deletes the row of `item.Code` and, once that succeeded, the card from
  // memory.
  bool Delete(const TBAWListItem& item);

 private:
  static QString FieldText(const TBAWListItem& item, int mode);
  void Remember(const TBAWListItem& item);

  std::vector<TBAWListItem> FItems;
  std::atomic<bool> FLoaded{false};
};
