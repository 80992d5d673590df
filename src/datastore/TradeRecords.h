#pragma once
// Trade records (T_C_TotalRec) and their detail records (T_C_DetailRec):
// the items, their containers, the trade key drawn through UP_NewNo, the pop
// code of a detail's tag, and the database server's clock.
//
// The record writer is the only writer of new rows; it inserts a trade and
// its details on one connection in one transaction (InsertOn, FindStored).
// Everybody else selects and updates the state of trades.

#include "Public/DateTimeUtils.h"
#include "Public/Money.h"
#include "datastore/ObjBase.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct TRunPara;

struct TTRecItem {
  int Code = 0;
  QString Key;
  QString POSCode;
  Money MoneySum;
  Money MoneyDisCount;
  Money MoneyPaid;
  Money MoneyCons;
  Money MoneyBack;
  uint8_t PayType = 0;
  TDateTime ConsTime = 0;
  int OperCode = 0;
  QString CardNo;
  QString CardPhysical;
  int fktime = 0;
  Money CardMOld;
  Money CardMCons;
  Money CardMNew;
  Money DetailCount;
  uint8_t Sign = 0;
  uint8_t Upload = 0;
  TDateTime UpTime = 0;
  QString ResKey;
  QString tableno;    // kept in the record queue only
  QString tablename;  // kept in the record queue only
  int Back = 0;       // selected and updated, never inserted
  QString UpInfo;
  QString LocalNo;
  QString ServerNo;  // column fRecNo
  QString WxCode;

  void CopyFrom(const TTRecItem& other) { *this = other; }
  bool operator==(const TTRecItem&) const = default;
};

struct TDRecItem {
  int Code = 0;
  QString Key;  // the trade's key
  uint8_t iType = 0;
  QString WaresCode;
  QString TagCode;
  int TagClassCode = 0;
  Money Count;
  Money UnitPrice;
  Money MoneySum;
  Money MoneyDisCount;
  Money MoneyCons;
  Money CardMOld;
  Money CardMCons;
  Money CardMNew;
  int fktime = 0;
  TDateTime ConsTime = 0;
  uint8_t Sign = 0;
  uint8_t Upload = 0;
  TDateTime UpTime = 0;
  QString ResKey;
  QString Guid;  // read only from results that carry fGuid

  void CopyFrom(const TDRecItem& other) { *this = other; }
  bool operator==(const TDRecItem&) const = default;
};

// Draws record numbers; its own lock keeps one draw at a time per trade
// container.
class TMaxItem : public TObjBase {
 public:
  using TObjBase::TObjBase;
  void Clear() override {}
  // The next number of the counter "REC" + YYYYMMDD + sPosID, or -1 when
  // none could be drawn.
  int64_t GetNewRecordNo(const QString& posId, const QDate& day);
  // The same on a connection the caller holds.
  static int64_t GetNewRecordNo(TADOPoolConnection& conn, const QString& posId, const QDate& day);
};

class TTRecss : public TObjBase {
 public:
  explicit TTRecss(std::shared_ptr<TADOConnectionPool> pool = nullptr);

  void Clear() override;
  int Count() const;
  std::vector<TTRecItem> Items() const;
  std::optional<TTRecItem> Item(int index) const;

  // Inserts the trade; an empty Key is first replaced by a new trade key,
  // which the record keeps. A key that cannot be drawn fails the insert: no
  // trade is stored under a made-up key. Code is the new row's identity; a
  // row that was stored but whose identity could not be read still gives
  // true with Code unchanged, so that nobody stores the trade again.
  bool Insert(TTRecItem& rec);
  // Replaces the items by the rows the clause selects ("where ..." and an
  // optional ordering; its '?' marks take `params`), the first topCount only
  // when `top`.
  bool Select(const QString& clause, bool top, int topCount, const TSqlParams& params = {});
  bool SelectByMode(const QString& value, int mode, int topCount);
  // The first item whose Key is exactly `key`.
  std::optional<TTRecItem> FindByKey(const QString& key) const;
  // Writes Sign, Upload, UpTime, ResKey, Back, ServerNo and UpInfo to the
  // row of rec.Code; an item of the same Key takes all of rec's values.
  bool UpdateState(const TTRecItem& rec);
  // Today's date, sPosID and the record number of at least six digits; false
  // when no number could be drawn.
  bool NewKey(QString& key);

  // For the record writer, inside its own transaction. True once the row is
  // stored; Code stays as it was when its identity could not be read.
  static bool InsertOn(TADOPoolConnection& conn, TTRecItem& rec);
  // The stored trade of a key, or nothing when the key is not in the table.
  static bool FindStored(TADOPoolConnection& conn, const QString& key,
                         std::optional<TTRecItem>& stored);
  static QString MakeKey(const QDate& day, const QString& posId, int64_t number);
  // True when the trade keys made from this terminal number ("yyyyMMdd",
  // the number, six digits) fit the queue slot's 30 bytes in GBK byte for
  // byte, as the database stores them; an empty number, or one with a
  // control character (a key write cut short looks like that), never fits.
  // `why` says what is wrong. The start-up refuses a number that does not
  // fit, and so does every screen that edits it.
  static bool PosIdFits(const QString& posId, QString* why = nullptr);

 private:
  // top < 0: every row.
  bool SelectFrom(const QString& clause, int top, const TSqlParams& params, bool noLock);

  std::vector<TTRecItem> FItems;
  TMaxItem FMaxItem;
};

class TDRecss : public TObjBase {
 public:
  explicit TDRecss(std::shared_ptr<TADOConnectionPool> pool = nullptr);

  void Clear() override;
  int Count() const;
  std::vector<TDRecItem> Items() const;
  std::optional<TDRecItem> Item(int index) const;

  bool Insert(TDRecItem& rec);
  bool Select(const QString& clause, bool top, int topCount, const TSqlParams& params = {});
  // Mode 0: the details of a trade key; mode 1: the first detail whose
  // fUpload equals the value.
  bool SelectByMode(const QString& value, int mode);
  // The pop code of the class of the tag whose identifier the tag code
  // enciphers to; -1 when there is none.
  int GetPopCode(const QString& tagCode);

  static bool InsertOn(TADOPoolConnection& conn, TDRecItem& rec, int popCode);
  // The same on a connection the caller holds, with the key it read once
  // (TagCipherKey; nothing gives -1).
  static int GetPopCodeOn(TADOPoolConnection& conn, const QString& tagCode,
                          const std::optional<QString>& cipherKey);
  // The installation's tag cipher key; a missing key is logged.
  static std::optional<QString> TagCipherKey();
  // Detail rows stored under a trade key.
  static bool CountByKey(TADOPoolConnection& conn, const QString& key, size_t& count);

 private:
  std::vector<TDRecItem> FItems;
};

class TServerInfo : public TObjBase {
 public:
  using TObjBase::TObjBase;
  void Clear() override {}
  // The database server's present time.
  bool GetServerTime(TDateTime& serverTime);
};

// The card number as the database takes it: the part before the first
// blank, at most 20 characters of it; a text without a blank whole.
QString CutCardNo(const QString& text);
