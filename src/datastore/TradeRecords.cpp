/*
 * Numbers, stores and reloads trades and their detail lines. A trade's key joins the day, the
 * terminal and a number drawn from the database; inserting then writes the row and puts its new
 * identity into the record's Code, which later state updates use to find the row. Selecting
 * replaces the in-memory list, from which the item readers hand out copies. Methods that are given
 * a connection work on the caller's and take no lock, while the others take FLock and lease one
 * themselves, so a caller can run several steps on a single connection.
 */
#include "datastore/TradeRecords.h"

#include "Public/AppRunClass.h"
#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "datastore/SQLConnPool.h"
#include "datastore/queue/ConsQueueRec.h"
#include "platform/Gbk.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Without an application object, one set of default parameters, built on first use, is shared.
// Callers keep the returned pointer while they read, so all their values come from the same set.
std::shared_ptr<const TRunPara> CurrentPara() {
  if (TAppRunClass* ctx = AppRunClass) return ctx->Para();
  static const auto defaults = std::make_shared<const TRunPara>();
  return defaults;
}

// ReadTrades finds these columns by name. One removed here causes no error there; its field just
// reads as zero or empty.
const QString kTradeColumns = QStringLiteral(
    "fCode, fKey, fPOSCode, fMoneySum, fMoneyDisCount, fMoneyPaid, fMoneyCons, fMoneyBack, "
    "fPayType, fConsTime, fOperCode, fCardNo, fCardPhysical, ffktime, fCardMOld, fCardMCons, "
    "fCardMNew, fDetailCount, fSign, fUpload, fUpTime, fResKey, fBack, fUpinfo, fLocalNo, "
    "fRecNo, fWxCode");

const QString kDetailColumns = QStringLiteral(
    "fCode, fKey, fType, fWaresCode, fTagCode, fTagClassCode, fCount, fUnitPrice, fMoneySum, "
    "fMoneyDisCount, fMoneyCons, fCardMOld, fCardMCons, fCardMNew, ffktime, fConsTime, fSign, "
    "fUpload, fUpTime, fResKey");

// fCode is missing because the database assigns it, and fBack because UpdateState writes it later.
// InsertOn must list its values in exactly this order.
const QString kInsertTrade = QStringLiteral(
    "insert into [T_C_TotalRec] ([fKey], [fPOSCode], [fMoneySum], [fMoneyDisCount], "
    "[fMoneyPaid], [fMoneyCons], [fMoneyBack], [fPayType], [fConsTime], [fOperCode], [fCardNo], "
    "[fCardPhysical], [ffktime], [fCardMOld], [fCardMCons], [fCardMNew], [fDetailCount], "
    "[fSign], [fUpload], [fUpTime], [fResKey], [fUpinfo], [fLocalNo], [fRecNo], [fWxCode]) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// fpopcode is not part of the detail record: InsertOn gets it as a separate argument, and
// kDetailColumns does not read it back.
const QString kInsertDetail = QStringLiteral(
    "insert into [T_C_DetailRec] ([fKey], [fType], [fWaresCode], [fTagCode], [fTagClassCode], "
    "[fCount], [fUnitPrice], [fMoneySum], [fMoneyDisCount], [fMoneyCons], [fCardMOld], "
    "[fCardMCons], [fCardMNew], [ffktime], [fConsTime], [fSign], [fUpload], [fUpTime], "
    "[fResKey], [fpopcode]) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// A null or unreadable moment becomes 0, so 0 in a record's time field can mean "not set".
TDateTime MomentAt(const TResultSet& rows, int r, int c) { return rows.DateTime(r, c).value_or(0); }

std::vector<TTRecItem> ReadTrades(const TResultSet& rows) {
  // The positions are looked up once for the whole result, as each lookup builds a lower-case copy
  // of the name and a reload may bring many rows.
  auto col = [&](const char16_t* name) { return rows.ColumnIndex(name); };
  const int cCode = col(u"fCode"), cKey = col(u"fKey"), cPos = col(u"fPOSCode"),
            cSum = col(u"fMoneySum"), cDis = col(u"fMoneyDisCount"), cPaid = col(u"fMoneyPaid"),
            cCons = col(u"fMoneyCons"), cBack = col(u"fMoneyBack"), cPay = col(u"fPayType"),
            cTime = col(u"fConsTime"), cOper = col(u"fOperCode"), cCard = col(u"fCardNo"),
            cPhys = col(u"fCardPhysical"), cFk = col(u"ffktime"), cOld = col(u"fCardMOld"),
            cMCons = col(u"fCardMCons"), cNew = col(u"fCardMNew"), cCount = col(u"fDetailCount"),
            cSign = col(u"fSign"), cUp = col(u"fUpload"), cUpTime = col(u"fUpTime"),
            cRes = col(u"fResKey"), cRBack = col(u"fBack"), cInfo = col(u"fUpinfo"),
            cLocal = col(u"fLocalNo"), cRec = col(u"fRecNo"), cWx = col(u"fWxCode");
  std::vector<TTRecItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  for (int r = 0; r < rows.RowCount(); ++r) {
    TTRecItem t;
    t.Code = static_cast<int>(rows.Int(r, cCode));
    t.Key = rows.Text(r, cKey);
    t.POSCode = rows.Text(r, cPos);
    t.MoneySum = rows.MoneyAt(r, cSum);
    t.MoneyDisCount = rows.MoneyAt(r, cDis);
    t.MoneyPaid = rows.MoneyAt(r, cPaid);
    t.MoneyCons = rows.MoneyAt(r, cCons);
    t.MoneyBack = rows.MoneyAt(r, cBack);
    t.PayType = static_cast<uint8_t>(rows.Int(r, cPay));
    t.ConsTime = MomentAt(rows, r, cTime);
    t.OperCode = static_cast<int>(rows.Int(r, cOper));
    t.CardNo = rows.Text(r, cCard);
    t.CardPhysical = rows.Text(r, cPhys);
    t.fktime = static_cast<int>(rows.Int(r, cFk));
    t.CardMOld = rows.MoneyAt(r, cOld);
    t.CardMCons = rows.MoneyAt(r, cMCons);
    t.CardMNew = rows.MoneyAt(r, cNew);
    t.DetailCount = rows.MoneyAt(r, cCount);
    t.Sign = static_cast<uint8_t>(rows.Int(r, cSign));
    t.Upload = static_cast<uint8_t>(rows.Int(r, cUp));
    t.UpTime = MomentAt(rows, r, cUpTime);
    t.ResKey = rows.Text(r, cRes);
    t.Back = static_cast<int>(rows.Int(r, cRBack));
    t.UpInfo = rows.Text(r, cInfo);
    t.LocalNo = rows.Text(r, cLocal);
    t.ServerNo = rows.Text(r, cRec);
    t.WxCode = rows.Text(r, cWx);
    items.push_back(std::move(t));
  }
  return items;
}

std::vector<TDRecItem> ReadDetails(const TResultSet& rows) {
  auto col = [&](const char16_t* name) { return rows.ColumnIndex(name); };
  const int cCode = col(u"fCode"), cKey = col(u"fKey"), cType = col(u"fType"),
            cWares = col(u"fWaresCode"), cTag = col(u"fTagCode"), cClass = col(u"fTagClassCode"),
            cCount = col(u"fCount"), cPrice = col(u"fUnitPrice"), cSum = col(u"fMoneySum"),
            cDis = col(u"fMoneyDisCount"), cCons = col(u"fMoneyCons"), cOld = col(u"fCardMOld"),
            cMCons = col(u"fCardMCons"), cNew = col(u"fCardMNew"), cFk = col(u"ffktime"),
            cTime = col(u"fConsTime"), cSign = col(u"fSign"), cUp = col(u"fUpload"),
            cUpTime = col(u"fUpTime"), cRes = col(u"fResKey"), cGuid = col(u"fGuid");
  std::vector<TDRecItem> items;
  items.reserve(static_cast<size_t>(rows.RowCount()));
  for (int r = 0; r < rows.RowCount(); ++r) {
    TDRecItem d;
    d.Code = static_cast<int>(rows.Int(r, cCode));
    d.Key = rows.Text(r, cKey);
    d.iType = static_cast<uint8_t>(rows.Int(r, cType));
    d.WaresCode = rows.Text(r, cWares);
    d.TagCode = rows.Text(r, cTag);
    d.TagClassCode = static_cast<int>(rows.Int(r, cClass));
    d.Count = rows.MoneyAt(r, cCount);
    d.UnitPrice = rows.MoneyAt(r, cPrice);
    d.MoneySum = rows.MoneyAt(r, cSum);
    d.MoneyDisCount = rows.MoneyAt(r, cDis);
    d.MoneyCons = rows.MoneyAt(r, cCons);
    d.CardMOld = rows.MoneyAt(r, cOld);
    d.CardMCons = rows.MoneyAt(r, cMCons);
    d.CardMNew = rows.MoneyAt(r, cNew);
    d.fktime = static_cast<int>(rows.Int(r, cFk));
    d.ConsTime = MomentAt(rows, r, cTime);
    d.Sign = static_cast<uint8_t>(rows.Int(r, cSign));
    d.Upload = static_cast<uint8_t>(rows.Int(r, cUp));
    d.UpTime = MomentAt(rows, r, cUpTime);
    d.ResKey = rows.Text(r, cRes);
    // kDetailColumns does not ask for fGuid, so for rows selected with it this position is -1 and
    // Guid keeps its initial value.
    if (cGuid >= 0) d.Guid = rows.Text(r, cGuid);
    items.push_back(std::move(d));
  }
  return items;
}

// A mode's value as the parameter of a numeric column, or as text when it
// is not a number (which then matches nothing).
TSqlValue NumberParam(const QString& value) {
  // Surrounding blanks are ignored: " 12 " is bound as the number 12, while "12a" is bound as
  // text, unchanged.
  bool ok = false;
  const qlonglong n = value.trimmed().toLongLong(&ok);
  return ok ? TSqlValue(static_cast<int64_t>(n)) : TSqlValue(value);
}

// The six days up to today, as the reconciliation and the uploads look back.
std::pair<TSqlValue, TSqlValue> SixDayRange() {
  // Today counts as one of the six days: on the 10th the range runs from the 5th at 00:00:00 to
  // the 10th at 23:59:59. Both ends belong to it when used with "between".
  const QDate today = QDate::currentDate();
  const QDate first = today.addDays(-5);
  const TDateTime from =
      EncodeDateTime({first.year(), first.month(), first.day(), 0, 0, 0, 0}).value_or(0);
  const TDateTime to =
      EncodeDateTime({today.year(), today.month(), today.day(), 23, 59, 59, 0}).value_or(0);
  return {TSqlValue::Moment(from), TSqlValue::Moment(to)};
}

bool IsTagHex(const QString& code) {
  // Accepts up to 16 pairs of hex digits, and the empty code too. "04A1" passes and "04A" does
  // not; plain digits count as hex, so a 12-digit number passes and a 13-digit one fails.
  static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2}){0,16}$"));
  return hex.match(code).hasMatch();
}

}  // namespace

// Keeps what stands before the first blank, at most 20 characters of it: "12345 abc" gives
// "12345". Text without a blank comes back whole, whatever its length, and text that starts with a
// blank gives an empty result.
QString CutCardNo(const QString& text) {
  const qsizetype blank = text.indexOf(u' ');
  if (blank < 0) return text;
  return text.left(blank).left(20);
}

// ---- TMaxItem ----

int64_t TMaxItem::GetNewRecordNo(TADOPoolConnection& conn, const QString& posId, const QDate& day) {
  // Day and terminal are both part of the counter's name: terminal "07" on 1 January 2000 asks for
  // "REC2000010107". Terminals with different numbers therefore draw from differently named
  // counters.
  const QString name =
      QStringLiteral("REC%1%2").arg(day.toString(QStringLiteral("yyyyMMdd")), posId);
  int64_t number = -1;
  // The name goes in as a parameter: a quote in sPosID must not break the
  // statement.
  if (!conn.NewNo(name, number)) return -1;
  return number;
}

// For callers without a connection. The -1 covers both a failed lease and a number that was not
// given out.
int64_t TMaxItem::GetNewRecordNo(const QString& posId, const QDate& day) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return -1;
  return GetNewRecordNo(*conn, posId, day);
}

// ---- TTRecss ----

TTRecss::TTRecss(std::shared_ptr<TADOConnectionPool> pool) : TObjBase(pool), FMaxItem(pool) {}

void TTRecss::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TTRecss::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

std::vector<TTRecItem> TTRecss::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

// The range check and the copy happen under one lock, so the list cannot shrink between them.
std::optional<TTRecItem> TTRecss::Item(int index) const {
  std::lock_guard guard(FLock);
  if (index < 0 || index >= static_cast<int>(FItems.size())) return std::nullopt;
  return FItems[static_cast<size_t>(index)];
}

// Day, terminal and the number padded to six digits: 1 January 2000, "07" and 42 give
// "2000010107000042". A number above 999999 is not cut; it makes the key longer.
QString TTRecss::MakeKey(const QDate& day, const QString& posId, int64_t number) {
  return day.toString(QStringLiteral("yyyyMMdd")) + posId +
         QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

// Tells whether keys made with this terminal number can go into a consumption queue record, by
// building a sample key and measuring it. `why` may be null; it gets the reason for a refusal and
// is cleared on success.
bool TTRecss::PosIdFits(const QString& posId, QString* why) {
  const auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (posId.isEmpty()) return refuse(QStringLiteral("终端编号为空"));
  if (std::any_of(posId.begin(), posId.end(),
                  [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; })) {
    return refuse(QStringLiteral("终端编号含有控制字符"));
  }
  // The day and number are only samples: every four-digit year gives eight digits and every number
  // up to 999999 gives six, so the key is 14 bytes plus the terminal number.
  const QString key = MakeKey(QDate(2000, 1, 1), posId, 0);
  const QByteArray bytes = platform::GbkEncode(key);
  // A character GBK cannot hold would come back as another one.
  if (platform::GbkDecode(bytes) != key) {
    return refuse(QStringLiteral("终端编号含有无法以 GBK 保存的字符"));
  }
  // The limit counts GBK bytes, not characters; a Chinese character takes two.
  if (bytes.size() > kConsQueueKeyCapacity) {
    return refuse(QStringLiteral("终端编号过长：交易号为 %1 字节，最多 %2 字节")
                      .arg(bytes.size())
                      .arg(kConsQueueKeyCapacity));
  }
  if (why) why->clear();
  return true;
}

bool TTRecss::NewKey(QString& key) {
  const QString posId = CurrentPara()->sPosID;
  // The same day goes into the counter's name and into the key, so a call running over midnight
  // cannot mix two days. `key` is left alone when no number comes.
  const QDate today = QDate::currentDate();
  const int64_t number = FMaxItem.GetNewRecordNo(posId, today);
  if (number < 0) {
    WriteLog(LOG_ERROR, QStringLiteral("TTRecss.NewKey: UP_NewNo 未给出记录号"));
    return false;
  }
  key = MakeKey(today, posId, number);
  return true;
}

bool TTRecss::InsertOn(TADOPoolConnection& conn, TTRecItem& rec) {
  // The values are matched to the '?' marks of kInsertTrade by position alone, so a column added
  // there needs its value at the same place here. DetailCount goes in with three decimals, the
  // money fields with two.
  const TSqlParams params = {rec.Key,
                             rec.POSCode,
                             rec.MoneySum,
                             rec.MoneyDisCount,
                             rec.MoneyPaid,
                             rec.MoneyCons,
                             rec.MoneyBack,
                             int{rec.PayType},
                             TSqlValue::Moment(rec.ConsTime),
                             rec.OperCode,
                             rec.CardNo,
                             rec.CardPhysical,
                             rec.fktime,
                             rec.CardMOld,
                             rec.CardMCons,
                             rec.CardMNew,
                             TSqlValue::Count3(rec.DetailCount),
                             int{rec.Sign},
                             int{rec.Upload},
                             TSqlValue::Moment(rec.UpTime),
                             rec.ResKey,
                             rec.UpInfo,
                             rec.LocalNo,
                             rec.ServerNo,
                             rec.WxCode};
  // The log gets the statement with its '?' marks, not the values.
  WriteLog(LOG_MSG, kInsertTrade);
  int64_t identity = 0;
  if (!conn.SQLInsert(kInsertTrade, params, identity)) {
    WriteLog(LOG_MSG, QStringLiteral("TTRecss.Insert 查询失败"));
    return false;
  }
  // An identity of 0 means that the row is stored but its number could not be read. Code then
  // keeps its old value and the result is still true, so that the caller does not insert the trade
  // a second time.
  if (identity > 0) rec.Code = static_cast<int>(identity);
  return true;
}

// The result tells whether the query ran, and `stored` whether the trade exists: true with an
// empty `stored` means there is no such row. After a failed query `stored` is unchanged and says
// nothing.
bool TTRecss::FindStored(TADOPoolConnection& conn, const QString& key,
                         std::optional<TTRecItem>& stored) {
  TResultSet rows;
  const QString sql = QStringLiteral("select ") + kTradeColumns +
                      QStringLiteral(" from [T_C_TotalRec] where [fKey] = ?");
  if (!conn.SQLQuery(sql, rows, {key})) return false;
  std::vector<TTRecItem> items = ReadTrades(rows);
  stored.reset();
  if (!items.empty()) stored = std::move(items.front());
  return true;
}

bool TTRecss::Insert(TTRecItem& rec) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return false;
  // A key of blanks counts as missing. A key that the caller brought along is used as it is, and
  // no number is drawn.
  if (rec.Key.trimmed().isEmpty()) {
    const QString posId = CurrentPara()->sPosID;
    const QDate today = QDate::currentDate();
    int64_t number = -1;
    // The static overload takes no lock, so the counter's lock is taken here, after FLock. Drawing
    // the number on the connection already leased avoids holding a second one at the same time.
    FMaxItem.Lock();
    number = TMaxItem::GetNewRecordNo(*conn, posId, today);
    FMaxItem.Unlock();
    if (number < 0) {
      WriteLog(LOG_ERROR, QStringLiteral("TTRecss.Insert: UP_NewNo 未给出记录号，交易不写入"));
      return false;
    }
    // The key stays in the record even if the insert below fails, so another attempt with the same
    // record uses the same key and draws no new number.
    rec.Key = MakeKey(today, posId, number);
  }
  return InsertOn(*conn, rec);
}

// -1 stands for "no limit" in SelectTop; topCount counts only when `top` is set.
bool TTRecss::Select(const QString& clause, bool top, int topCount, const TSqlParams& params) {
  return SelectFrom(clause, top ? topCount : -1, params, false);
}

// The clause becomes part of the statement text, so values belong in `params`, in the order of the
// clause's '?' marks.
bool TTRecss::SelectFrom(const QString& clause, int top, const TSqlParams& params, bool noLock) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  TResultSet rows;
  bool ok = false;
  if (conn) {
    // The hint must follow the table name directly; for SQLite it is empty.
    const QString table =
        QStringLiteral("[T_C_TotalRec]") + (noLock ? conn->Dialect().NoLock() : QString());
    const QString sql = conn->Dialect().SelectTop(kTradeColumns, table, clause.trimmed(), top);
    WriteLog(LOG_MSG, sql);
    ok = conn->SQLQuery(sql, rows, params);
  }
  // The old list goes even when the lease or the query failed, so its rows cannot be mistaken for
  // the answer to this request.
  FItems.clear();
  if (!ok) {
    WriteLog(LOG_MSG, QStringLiteral("TTRecss.Select 查询失败"));
    return false;
  }
  FItems = ReadTrades(rows);
  return true;
}

// Each mode limits the rows to this terminal, whose number is the first parameter. `value` is the
// key in mode 0, the row's fCode in mode 2 and the wanted fUpload state in modes 1, 3, 4 and 5.
bool TTRecss::SelectByMode(const QString& value, int mode, int topCount) {
  const auto para = CurrentPara();
  const TSqlValue pos(para->sPosID);
  const auto [from, to] = SixDayRange();
  switch (mode) {
    case 0:
      return Select(QStringLiteral("where fposcode = ? and fKey = ?"), false, 0, {pos, value});
    case 1:
      return Select(
          QStringLiteral("where fposcode = ? and fPayType = 1 and fSign = 1 and fUpload = ?"), true,
          topCount, {pos, NumberParam(value)});
    case 2:
      return Select(QStringLiteral("where fposcode = ? and fcode = ?"), true, topCount,
                    {pos, NumberParam(value)});
    case 3:
      // The payment method decides which number a trade must carry: method 0 wants a filled
      // fLocalNo, method 1 a filled fRecNo and a longer list of payment types. With other methods
      // nothing is queried and the loaded list stays as it was.
      if (para->iPayMethod == 0) {
        return Select(QStringLiteral("where fposcode = ? and fPayType in (3,4) and fLocalNo <> '' "
                                     "and fUpload = ? and fConsTime between ? and ?"),
                      true, topCount, {pos, NumberParam(value), from, to});
      }
      if (para->iPayMethod == 1) {
        return Select(QStringLiteral("where fposcode = ? and fPayType in (3,4,7,8,9,10,11,12) and "
                                     "fRecNo <> '' and fUpload = ? and fConsTime between ? and ?"),
                      true, topCount, {pos, NumberParam(value), from, to});
      }
      return false;
    case 4:
      return Select(QStringLiteral("where fposcode = ? and fPayType = 1 and fLocalNo <> '' and "
                                   "fUpload = ? and fConsTime between ? and ?"),
                    true, topCount, {pos, NumberParam(value), from, to});
    case 5:
      // This mode ignores topCount and returns all matches. It reads with the NoLock hint, so on
      // SQL Server it does not wait for writers and may see rows that are not committed yet.
      return SelectFrom(QStringLiteral("where fposcode = ? and fPayType <> 6 and fSign = 1 and "
                                       "fUpload = ? and fupinfo <> ''"),
                        -1, {pos, NumberParam(value)}, true);
    // An unknown mode leaves the loaded list alone, unlike a failed query, which empties it.
    default:
      return false;
  }
}

// Searches only the rows of the last select; FindStored is the one that asks the database.
std::optional<TTRecItem> TTRecss::FindByKey(const QString& key) const {
  std::lock_guard guard(FLock);
  auto it =
      std::find_if(FItems.begin(), FItems.end(), [&](const TTRecItem& t) { return t.Key == key; });
  if (it == FItems.end()) return std::nullopt;
  return *it;
}

// The loaded entry is matched by Key but the table row by fCode, so the record must carry the Code
// it got from an insert or a select. A trade that is not in the list is still updated in the
// database.
bool TTRecss::UpdateState(const TTRecItem& rec) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return false;
  auto it = std::find_if(FItems.begin(), FItems.end(),
                         [&](const TTRecItem& t) { return t.Key == rec.Key; });
  if (it != FItems.end()) it->CopyFrom(rec);
  // Only the upload and reversal state is written; amounts, card data and times of the sale stay
  // as they were inserted.
  const QString sql = QStringLiteral(
      "update [T_C_TotalRec] set [fSign] = ?, [fUpload] = ?, [fUpTime] = ?, [fResKey] = ?, "
      "fBack = ?, [fRecNo] = ?, [fUpInfo] = ? where [fCode] = ?");
  WriteLog(LOG_MSG, sql);
  if (!conn->SQLExec(sql, {int{rec.Sign}, int{rec.Upload}, TSqlValue::Moment(rec.UpTime),
                           rec.ResKey, rec.Back, rec.ServerNo, rec.UpInfo, rec.Code})) {
    WriteLog(LOG_MSG, QStringLiteral("TTRecss.UpdateState 查询失败"));
    return false;
  }
  return true;
}

// ---- TDRecss ----

TDRecss::TDRecss(std::shared_ptr<TADOConnectionPool> pool) : TObjBase(pool) {}

void TDRecss::Clear() {
  std::lock_guard guard(FLock);
  FItems.clear();
}

int TDRecss::Count() const {
  std::lock_guard guard(FLock);
  return static_cast<int>(FItems.size());
}

// The copy stays valid while other threads reload the list.
std::vector<TDRecItem> TDRecss::Items() const {
  std::lock_guard guard(FLock);
  return FItems;
}

std::optional<TDRecItem> TDRecss::Item(int index) const {
  std::lock_guard guard(FLock);
  if (index < 0 || index >= static_cast<int>(FItems.size())) return std::nullopt;
  return FItems[static_cast<size_t>(index)];
}

// Finds the fPopCode of a tag's class. The answer is -1 without a cipher key, after a failed query
// or when no tag matches; a null fPopCode reads as 0. Taking the key as an argument lets a caller
// fetch it once for many lines.
int TDRecss::GetPopCodeOn(TADOPoolConnection& conn, const QString& tagCode,
                          const std::optional<QString>& cipherKey) {
  if (!cipherKey) return -1;
  // Codes that are not tag codes (a dish's food identifier, a barcode) are
  // looked up as the empty code, which names no tag.
  const QString uid = CalcMac(IsTagHex(tagCode) ? tagCode : QString(), *cipherKey, 8);
  // The table is searched by the value computed from the tag code, not by the code itself. The
  // inner select gives the tag's class, the outer one that class's fPopCode.
  const QString sql = QStringLiteral(
      "select [fPopCode] from [T_B_RfidTagClass] where [fCode] = "
      "(select [fClassCode] from [T_B_RfidTag] where [fUID] = ?)");
  TResultSet rows;
  if (!conn.SQLQuery(sql, rows, {uid})) return -1;
  const int c = rows.ColumnIndex(u"fPopCode");
  if (rows.RowCount() == 0 || c < 0) return -1;
  return static_cast<int>(rows.Int(0, c));
}

// An empty result makes GetPopCodeOn answer -1 without a query.
std::optional<QString> TDRecss::TagCipherKey() {
  return InstallKey(kKeyTagCipher, u"TDRecss.GetPopCode");
}

int TDRecss::GetPopCode(const QString& tagCode) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return -1;
  return GetPopCodeOn(*conn, tagCode, TagCipherKey());
}

// Runs on the caller's connection and expects the pop code to be looked up already. A popCode of
// -1 is stored like any other value.
bool TDRecss::InsertOn(TADOPoolConnection& conn, TDRecItem& rec, int popCode) {
  // Same order as the columns of kInsertDetail, with popCode last. The count keeps three decimals,
  // so 0.125 is stored as it is, while prices and sums are rounded to two.
  const TSqlParams params = {rec.Key,       int{rec.iType},   rec.WaresCode,
                             rec.TagCode,   rec.TagClassCode, TSqlValue::Count3(rec.Count),
                             rec.UnitPrice, rec.MoneySum,     rec.MoneyDisCount,
                             rec.MoneyCons, rec.CardMOld,     rec.CardMCons,
                             rec.CardMNew,  rec.fktime,       TSqlValue::Moment(rec.ConsTime),
                             int{rec.Sign}, int{rec.Upload},  TSqlValue::Moment(rec.UpTime),
                             rec.ResKey,    popCode};
  WriteLog(LOG_MSG, kInsertDetail);
  int64_t identity = 0;
  if (!conn.SQLInsert(kInsertDetail, params, identity)) {
    WriteLog(LOG_MSG, QStringLiteral("TDRecss.Insert 查询失败"));
    return false;
  }
  // As for trades, a stored row whose identity is unknown leaves Code as it was and still counts
  // as success.
  if (identity > 0) rec.Code = static_cast<int>(identity);
  return true;
}

// A count query gives one row even when nothing matches, so an empty result is treated as a
// failure. `count` is set only when the result is true, which keeps "no lines" apart from "could
// not ask".
bool TDRecss::CountByKey(TADOPoolConnection& conn, const QString& key, size_t& count) {
  TResultSet rows;
  if (!conn.SQLQuery(QStringLiteral("select count(*) as [n] from [T_C_DetailRec] where [fKey] = ?"),
                     rows, {key}) ||
      rows.RowCount() == 0) {
    return false;
  }
  // A negative number would turn into a huge size_t, so it is raised to 0 first.
  count = static_cast<size_t>(std::max<int64_t>(0, rows.Int(0, 0)));
  return true;
}

bool TDRecss::Insert(TDRecItem& rec) {
  // This comes before the lock and the lease because GetPopCode takes both itself and gives its
  // connection back, so only one is held at a time. A lookup that fails yields -1 and does not
  // stop the insert.
  const int popCode = GetPopCode(rec.TagCode);
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return false;
  return InsertOn(*conn, rec, popCode);
}

bool TDRecss::Select(const QString& clause, bool top, int topCount, const TSqlParams& params) {
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  TResultSet rows;
  bool ok = false;
  if (conn) {
    const QString sql = conn->Dialect().SelectTop(kDetailColumns, u"[T_C_DetailRec]",
                                                  clause.trimmed(), top ? topCount : -1);
    WriteLog(LOG_MSG, sql);
    ok = conn->SQLQuery(sql, rows, params);
  }
  // As with trades, a failed select leaves an empty list and not the previous rows.
  FItems.clear();
  if (!ok) {
    WriteLog(LOG_MSG, QStringLiteral("TDRecss.Select 查询失败"));
    return false;
  }
  FItems = ReadDetails(rows);
  return true;
}

// Mode 0 loads all lines of the trade with this key, mode 1 at most one line in the given fUpload
// state. Other modes return false and leave the list alone.
bool TDRecss::SelectByMode(const QString& value, int mode) {
  switch (mode) {
    case 0:
      return Select(QStringLiteral("where fKey = ?"), false, 0, {value});
    case 1:
      return Select(QStringLiteral("where fUpload = ?"), true, 1, {NumberParam(value)});
    default:
      return false;
  }
}

// ---- TServerInfo ----

bool TServerInfo::GetServerTime(TDateTime& serverTime) {
  // `serverTime` is written only on success, so the caller's value survives a failed lease, a
  // failed query or an empty result.
  std::lock_guard guard(FLock);
  TPoolLease conn = Acquire();
  if (!conn) return false;
  TResultSet rows;
  if (!conn->SQLQuery(conn->Dialect().ServerTimeQuery(), rows) || rows.RowCount() == 0) {
    return false;
  }
  // An unreadable time is reported as a failure here and does not become 0 as in MomentAt, since a
  // caller would take 0 for a real time.
  const auto t = rows.DateTime(0, rows.ColumnIndex(u"Datetime"));
  if (!t) return false;
  serverTime = *t;
  return true;
}
