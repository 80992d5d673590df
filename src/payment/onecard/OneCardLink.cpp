/*
 * Runs the terminal's dialogue with the card server. Received hex text goes through
 * OnCardServerData into the ring buffer, comes out as checked packets and is passed by Handle to
 * one handler per command, which mostly replies through SendCommand and the transport. Settings,
 * lists and trade records come from an environment that Attach and Detach swap as a whole, so each
 * handler works on one snapshot. Uploads and their acknowledgements meet in InFlightCode, payments
 * and their answers in YKTRequest and YKTAnswer. Attach belongs before Connect, which reads the
 * server's address from the attached settings.
 */
#include "payment/onecard/OneCardLink.h"

#include "Public/Ciphers.h"
#include "Public/InstallKeys.h"
#include "Public/LogUtils.h"
#include "Public/PubFunc.h"
#include "datastore/BAWLists.h"
#include "datastore/TradeRecords.h"
#include "platform/Gbk.h"

#include <QDateTime>

#include <exception>
#include <limits>
#include <thread>

namespace onecard {
namespace {

// Marks a time not yet stamped. The lowest value is used because 0 could be a real reading of the
// clock.
constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
constexpr uint8_t kOk = 0x11;
constexpr uint8_t kFailed = 0x22;
// Sub-codes of a card-list block (packet byte 6). They share their values with kOk and kFailed but
// mean what to do with the cards, not a result.
constexpr uint8_t kAdd = 0x11;
constexpr uint8_t kDelete = 0x22;

uint8_t At(QByteArrayView p, qsizetype i) { return static_cast<uint8_t>(p[i]); }

QByteArray OneByte(bool ok) { return QByteArray(1, static_cast<char>(ok ? kOk : kFailed)); }

// The selection of the next card trade to upload: the first, by its code,
// so that one never acknowledged is the one sent again.
const QString kUploadClause =
    QStringLiteral("where fPayType = 1 and fUpload = 0 and fposcode = ? order by fCode");
// A null fBack counts as 0 here; a plain comparison with 0 would leave those rows out in SQL.
const QString kUploadClauseEx = QStringLiteral(
    "where fPayType = 1 and fUpload = 0 and fposcode = ? and (fBack is null or fBack = 0) "
    "and fSign = 1 order by fCode");

}  // namespace

TOneCardLink::TOneCardLink(std::shared_ptr<ICardTransport> transport)
    : TOneCardLink(std::move(transport), TOptions()) {}

TOneCardLink::TOneCardLink(std::shared_ptr<ICardTransport> transport, TOptions options)
    : FTransport(std::move(transport)),
      FOptions(std::move(options)),
      FEnv(std::make_shared<TEnv>()),
      LastFrameTime(kNever),
      HeartbeatSentTime(kNever),
      HeartbeatAnsweredTime(kNever),
      SignInTime(kNever),
      LastUploadTime(kNever) {}

// The callback holds a bare this, so the transport has to stop before the members it uses are
// destroyed.
TOneCardLink::~TOneCardLink() { FTransport->Close(); }

// Builds the new environment outside the lock and swaps the pointer under it. A handler still busy
// with the former one keeps its lists and records alive through the shared pointer, but the
// context is a plain pointer and must outlive such a handler.
void TOneCardLink::Attach(TAppRunClass& context) {
  auto env = std::make_shared<TEnv>();
  env->context = &context;
  env->cardLists = context.FBAWLists;
  env->uploads = std::make_shared<TTRecss>(context.FPool);
  std::lock_guard guard(FEnvLock);
  FEnv = std::move(env);
}

void TOneCardLink::Detach() {
  std::lock_guard guard(FEnvLock);
  // An empty environment rather than a null pointer, so callers of Env can dereference the result
  // and need to test only its fields.
  FEnv = std::make_shared<TEnv>();
}

// The lock covers just the copy of the pointer; the work on the snapshot runs without it.
std::shared_ptr<const TOneCardLink::TEnv> TOneCardLink::Env() const {
  std::lock_guard guard(FEnvLock);
  return FEnv;
}

std::shared_ptr<const TRunPara> TOneCardLink::Para() const {
  const auto env = Env();
  return env->context != nullptr ? env->context->Para() : std::make_shared<const TRunPara>();
}

void TOneCardLink::Stamp(std::atomic<int64_t>& field) {
  field.store(FOptions.clock().time_since_epoch().count());
}

TLinkTime TOneCardLink::Read(const std::atomic<int64_t>& field) {
  const int64_t v = field.load();
  if (v == kNever) return std::nullopt;
  return payment::TSteadyTime(payment::TSteadyTime::duration(v));
}

// The times are read one after another and may belong to slightly different moments; the count and
// the code are taken together under the lock.
TLinkState TOneCardLink::State() const {
  TLinkState s;
  s.LastFrameTime = Read(LastFrameTime);
  s.HeartbeatSentTime = Read(HeartbeatSentTime);
  s.HeartbeatAnsweredTime = Read(HeartbeatAnsweredTime);
  s.SignInTime = Read(SignInTime);
  s.LastUploadTime = Read(LastUploadTime);
  std::lock_guard guard(FLock);
  s.WaitingCount = WaitingCount;
  s.InFlightCode = InFlightCode;
  return s;
}

void TOneCardLink::ResetForThread() {
  {
    std::lock_guard guard(FLock);
    InFlightCode = -1;
  }
  // LastUploadTime and WaitingCount are not reset and keep their values over a restart of the link
  // thread.
  for (auto* t : {&LastFrameTime, &HeartbeatSentTime, &HeartbeatAnsweredTime, &SignInTime}) {
    t->store(kNever);
  }
}

void TOneCardLink::Connect() {
  const auto para = Para();
  // Set before the socket starts, since TCardSocket refuses a callback while its thread runs and
  // the first bytes need a receiver.
  FTransport->SynchFunc([this](const QString& hex) { OnCardServerData(hex); });
  FTransport->SetSocket(para->sCardIP, static_cast<uint16_t>(para->iCardPort), 10000);
}

// ---- sending ----

bool TOneCardLink::SendCardPacket(const QString& hex) {
  const bool sent = FTransport->OnSend(hex);
  // Byte 13 of the frame is the command.
  const int command = hex.size() >= 28 ? hex.mid(26, 2).toInt(nullptr, 16) : -1;
  WriteCardLog(LOG_DEBUG, QStringLiteral("Send|T|[%1]%2").arg(command).arg(hex));
  return sent;
}

bool TOneCardLink::SendCommandAs(uint8_t command, uint16_t pos, QByteArrayView data) {
  QString hex;
  QByteArray frame;
  if (!MakeCmdPacket(command, pos, data, hex, frame)) return false;
  return SendCardPacket(hex);
}

// Uses the POS number of the current settings, whereas an upload passes the one stored in its
// record to SendCommandAs.
bool TOneCardLink::SendCommand(uint8_t command, QByteArrayView data) {
  return SendCommandAs(command, PosNumber(Para()->sPosID), data);
}

bool TOneCardLink::SendParamAck(bool ok) { return SendCommand(5, OneByte(ok)); }

// The data is the result, the echoed sub-code and the first card number in four bytes, high byte
// first. Card 305419896 (0x12345678) added with success gives 11 11 12 34 56 78; an empty text, as
// from a block without cards, gives four zero bytes.
bool TOneCardLink::SendListAck(uint8_t command, uint8_t subCode, bool ok,
                               const QString& firstCard) {
  QByteArray data = OneByte(ok);
  data.append(static_cast<char>(subCode));
  bool number = false;
  const qulonglong first = firstCard.toULongLong(&number);
  const auto v = static_cast<uint32_t>(number ? first : 0);
  for (int shift : {24, 16, 8, 0}) data.append(static_cast<char>((v >> shift) & 0xFF));
  return SendCommand(command, data);
}

bool TOneCardLink::SendBlackListAck(uint8_t subCode, bool ok, const QString& firstCard) {
  return SendListAck(7, subCode, ok, firstCard);
}

bool TOneCardLink::SendWhiteListAck(uint8_t subCode, bool ok, const QString& firstCard) {
  return SendListAck(9, subCode, ok, firstCard);
}

bool TOneCardLink::SendSignIn() {
  TAdapterInfo adapter;
  if (!FOptions.adapters || !FOptions.adapters(adapter)) return false;
  const auto para = Para();
  const auto data =
      SignInData(adapter, static_cast<uint16_t>(para->iCardPort), para->sCardIP.trimmed());
  if (!data) return false;
  QString hex;
  QByteArray frame;
  if (!MakeCmdPacket(11, PosNumber(para->sPosID), *data, hex, frame)) return false;
  // Stamped once the packet is built, whether or not the send succeeds; a sign-in that could not
  // be built leaves the time as it was.
  Stamp(SignInTime);
  return SendCardPacket(hex);
}

bool TOneCardLink::SendKeyAck(bool ok) { return SendCommand(13, OneByte(ok)); }

bool TOneCardLink::SendTimeAck(bool ok) { return SendCommand(15, OneByte(ok)); }

bool TOneCardLink::SendHeartbeat() {
  // The length is given explicitly because the data begins with a zero byte, which would end a C
  // string at once.
  const bool sent = SendCommand(29, QByteArrayView("\x00\x11\x22\x33", 4));
  // Marks the attempt, so a failed send also moves the time forward.
  Stamp(HeartbeatSentTime);
  if (FOptions.heartbeatPause.count() > 0) std::this_thread::sleep_for(FOptions.heartbeatPause);
  return sent;
}

bool TOneCardLink::UploadTradeRecord() { return Upload(false); }

bool TOneCardLink::UploadTradeRecordEx() { return Upload(true); }

bool TOneCardLink::Upload(bool ex) {
  const auto env = Env();
  // Besides guarding InFlightCode, the lock keeps Select and Items together: HandleUploadAck uses
  // the same uploads object and could otherwise replace the selection in between.
  std::lock_guard guard(FLock);
  // Stamped before the checks, so a step that finds nothing to send counts as an upload attempt
  // too.
  Stamp(LastUploadTime);
  if (!env->uploads || env->context == nullptr) return false;
  const auto para = env->context->Para();
  if (!env->uploads->Select(ex ? kUploadClauseEx : kUploadClause, true, 1, {para->sPosID})) {
    return false;
  }
  const std::vector<TTRecItem> found = env->uploads->Items();
  WaitingCount = static_cast<int>(found.size());
  if (found.empty()) return false;
  const TTRecItem& rec = found.front();
  const QByteArray data = ex ? UploadDataEx(rec) : UploadData(rec);
  // The record goes under its own POS code, the one the server filed it by.
  const bool sent = SendCommandAs(UploadCommand(rec), PosNumber(rec.POSCode), data);
  // After a failed send the former code stays. The record itself is still unmarked in the table,
  // so a later step selects it again.
  if (sent) InFlightCode = rec.Code;
  return sent;
}

bool TOneCardLink::SendConsumption(const QString& cardNo, Money amount) {
  const auto card = ChargeableCard(cardNo);
  // Raw counts ten-thousandths: 12.34 is 123400, which gives 1234 cents.
  const int64_t cents = amount.Raw() / 100;
  if (!card || cents < 0 || cents > 0xFFFFFFFFll) {
    WriteCardLog(LOG_ERROR, QStringLiteral("SendConsumption: 卡号[%1]或金额[%2]无效，不发送")
                                .arg(cardNo, amount.Format2()));
    return false;
  }
  {
    // Before the send: the answer may come before the send returns.
    std::lock_guard guard(FAnswerLock);
    // The number is written back as text without leading zeros; HandleAnswer compares the account
    // of the answer with exactly this text.
    YKTRequest = {QString::number(*card), amount};
    YKTAnswer = payment::TIDRecAccount();
    // Cleared together with the old answer, so Answered cannot report the result of an earlier
    // payment for this one.
    bYKTAnswered.store(false, std::memory_order_release);
  }
  return SendCommand(17, ConsumptionData(*card, static_cast<uint32_t>(cents)));
}

// The acquire pairs with the release in HandleAnswer: whoever sees true also sees the answer
// stored before it.
bool TOneCardLink::Answered() const { return bYKTAnswered.load(std::memory_order_acquire); }

payment::TIDRecAccount TOneCardLink::Answer() const {
  std::lock_guard guard(FAnswerLock);
  return YKTAnswer;
}

TIDSendAccount TOneCardLink::Request() const {
  std::lock_guard guard(FAnswerLock);
  return YKTRequest;
}

// ---- receiving ----

void TOneCardLink::OnCardServerData(const QString& hex) {
  Stamp(LastFrameTime);
  const QByteArray piece = HexTextToBytes(hex);
  {
    // The bytes still waiting are copied before the new piece is written, because masking a key
    // frame cut in two depends on what came ahead of the piece.
    QByteArray waiting(static_cast<qsizetype>(YKTRing.Used()), '\0');
    waiting.resize(static_cast<qsizetype>(YKTRing.Peek(reinterpret_cast<uint8_t*>(waiting.data()),
                                                       static_cast<size_t>(waiting.size()))));
    WriteCardLog(LOG_DEBUG, QStringLiteral("Rece|B|%1").arg(MaskedPieceHex(waiting, piece)));
  }
  YKTRing.Write(reinterpret_cast<const uint8_t*>(piece.constData()),
                static_cast<size_t>(piece.size()));
  QByteArray packet;
  TDropped dropped;
  // One piece may complete several packets or none; an unfinished frame stays in the ring until
  // the next piece arrives.
  while (YKTRing.GetPacket(packet, true, &dropped)) {
    if (!CheckCardFrame(packet)) {
      WriteCardLog(LOG_DEBUG, QStringLiteral("Rece|D|包校验错误，跳过 %1 字节").arg(packet.size()));
      continue;
    }
    // Whatever the frame carries behind the packet is not part of it.
    packet.truncate(At(packet, 1) + 2);
    WriteCardLog(LOG_DEBUG,
                 QStringLiteral("Rece|A|[%1] %2").arg(At(packet, 3)).arg(MaskedPacketHex(packet)));
    // The handlers get a view of this buffer, valid only until the next packet is taken out.
    Handle(packet);
  }
  // Logged once per piece, with the totals gathered over all turns of the loop.
  if (dropped.garbage > 0 || dropped.badFrames > 0) {
    WriteCardLog(LOG_DEBUG, QStringLiteral("Rece|D|丢弃帧前数据 %1 字节，帧校验错误 %2 帧(%3 字节)")
                                .arg(dropped.garbage)
                                .arg(dropped.badFrames)
                                .arg(dropped.badBytes));
  }
}

void TOneCardLink::Handle(QByteArrayView p) {
  const uint8_t command = At(p, 3);
  // The handlers index the packet without checks of their own, so a command that reads further
  // bytes also needs a larger minimum in MinPacketLength.
  const int needed = MinPacketLength(command, p);
  if (needed == 0) return;
  if (p.size() < needed) {
    WriteCardLog(LOG_WARN, QStringLiteral("Rece|E|[%1] 数据不足 %2 字节，不处理: %3")
                               .arg(command)
                               .arg(needed)
                               .arg(MaskedPacketHex(p)));
    return;
  }
  // One snapshot serves the whole packet, even when Attach or Detach runs meanwhile.
  const auto env = Env();
  // An exception is caught here, so it costs one packet and does not escape into the transport's
  // receiving thread.
  try {
    switch (command) {
      case 4:
        HandleParams(p, *env);
        break;
      case 6:
      case 8:
        HandleCardList(p, *env);
        break;
      case 10:
        SendSignIn();
        break;
      case 12:
        HandleKey(p, *env);
        break;
      case 14:
        HandleTime(p);
        break;
      case 16:
        HandleAnswer(p);
        break;
      case 28:
        Stamp(HeartbeatAnsweredTime);
        break;
      case 124:
      case 224:
        HandleUploadAck(p, *env);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    // Not acknowledged: the server sends it again.
    WriteCardLog(
        LOG_ERROR,
        QStringLiteral("OnCardServerData [%1] - %2").arg(command).arg(QString::fromUtf8(e.what())));
  }
}

void TOneCardLink::HandleParams(QByteArrayView p, const TEnv& env) {
  if (env.context == nullptr) throw std::runtime_error("no run-time context");
  TRunPara copy = *env.context->Para();
  // The new value is high byte first: 01 F4 gives 500. It goes into a copy of the settings, and
  // the result of saving that copy is what the server is told.
  copy.kdj = (int{At(p, 18)} << 8) | At(p, 19);
  SendParamAck(env.context->SaveRunPara(QStringLiteral("ikdj"), copy));
}

void TOneCardLink::HandleCardList(QByteArrayView p, const TEnv& env) {
  if (env.context == nullptr || !env.cardLists) throw std::runtime_error("no card lists");
  const uint8_t command = At(p, 3);
  const uint8_t sub = At(p, 6);
  // Byte 1 is the number of data bytes plus 5, and one data byte is the sub-code. Two cards make 9
  // data bytes, so byte 1 is 14 and (14 - 6) / 4 = 2.
  const int cards = (At(p, 1) - 6) / 4;
  // The live settings: the checkout's copy is empty until it first opens.
  const bool littleEndian = env.context->Para()->iTypeIndex == 2;
  QString first;
  bool all = true;
  for (int i = 0; i < cards; ++i) {
    const QString card = QString::number(CardAt(p, 7 + 4 * i, littleEndian));
    if (i == 0) first = card;
    bool counted = false;
    if (const auto present = env.cardLists->Find(card, TBAWLists::kByCardNo)) {
      // A card already present counts as added, so a repeated block succeeds again. A card to
      // delete that is not found leaves counted false.
      counted = sub == kDelete ? env.cardLists->Delete(*present) : true;
    } else if (sub == kAdd) {
      TBAWListItem item;
      item.CardNo = card;
      // Command 6 carries the black list, stored as class 0, and command 8 the white list, stored
      // as class 1.
      item.bClass = command == 6 ? 0 : 1;
      counted = env.cardLists->Add(item);
    }
    // One failure makes the whole block fail, yet the remaining cards are still worked through and
    // the changes already made stay.
    all = all && counted;
  }
  if (command == 6) {
    SendBlackListAck(sub, all, first);
  } else {
    SendWhiteListAck(sub, all, first);
  }
}

void TOneCardLink::HandleKey(QByteArrayView p, const TEnv& env) {
  // Any other value in byte 6 is passed over without an acknowledgement.
  if (At(p, 6) != 0x22) return;
  if (env.context == nullptr) throw std::runtime_error("no run-time context");
  const QString key = BytesToHex(p.sliced(7, 6));
  // Stays false, and is reported as a failure, when there is no pass phrase, the scrambling gives
  // nothing or the configuration cannot be saved.
  bool ok = false;
  if (const auto phrase = InstallKey(kKeyCardPassPhrase, u"OnCardServerData")) {
    const QString scrambled = ScrambleText(key, *phrase);
    if (!scrambled.isEmpty()) {
      env.context->CSConfig.SetCardKeyText(platform::GbkEncode(scrambled.left(40)));
      // Taken after the new key text is set: assigning a block copied earlier would bring back the
      // former state.
      TCSConfig::Block block = env.context->CSConfig.Snapshot();
      block[TCSConfig::kSectorOffset] = At(p, 13);
      env.context->CSConfig.Assign(block);
      ok = env.context->SaveCSConfig(true);
    }
  }
  SendKeyAck(ok);
}

void TOneCardLink::HandleTime(QByteArrayView p) {
  const QString text = TimeText(p);
  const QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // Digits that form no date, such as month 13 or a hex letter, end here without an
  // acknowledgement, while a clock that could not be set is answered with a failure.
  if (!moment.isValid()) {
    WriteCardLog(LOG_WARN, QStringLiteral("时间格式错误，不处理 - [%1]").arg(text));
    return;
  }
  const bool set = SetPCTime(DateTimeFromQDateTime(moment));
  WriteCardLog(LOG_DEBUG, (set ? QStringLiteral("成功更新本机时间 - [%1]")
                               : QStringLiteral("无法更新本机时间 - [%1]"))
                              .arg(text));
  SendTimeAck(set);
}

void TOneCardLink::HandleAnswer(QByteArrayView p) {
  // Decoded before the lock is taken, so the payment side waits only for the assignment.
  const payment::TIDRecAccount answer = ReadConsumptionAnswer(p, Para()->iIDVer);
  std::lock_guard guard(FAnswerLock);
  YKTAnswer = answer;
  // The test for an empty account keeps an answer without a number from matching when no request
  // is waiting.
  if (!YKTRequest.Account.isEmpty() && answer.Account == YKTRequest.Account) {
    // Emptying the request makes it match once; a repeated answer does not complete it a second
    // time.
    YKTRequest = TIDSendAccount();
    bYKTAnswered.store(true, std::memory_order_release);
  }
}

void TOneCardLink::HandleUploadAck(QByteArrayView p, const TEnv& env) {
  const int code = (int{At(p, 7)} << 8) | At(p, 8);
  std::lock_guard guard(FLock);
  // Only the acknowledgement of exactly the record in flight counts; a late
  // or repeated one finds nothing in flight or another record.
  if (InFlightCode < 0 || (InFlightCode & 0xFFFF) != code || !env.uploads) return;
  // The record is read again by its full code, so the update starts from what the table holds now
  // and not from the state at sending.
  if (!env.uploads->SelectByMode(QString::number(InFlightCode), 2, 1)) return;
  const std::vector<TTRecItem> found = env.uploads->Items();
  if (found.size() != 1) return;
  TTRecItem rec = found.front();
  // Takes the record out of both upload selections, which ask for fUpload = 0, so the next step
  // moves on to the following trade.
  rec.Upload = 1;
  rec.UpTime = NowDateTime();
  rec.ResKey.clear();
  // Still in flight when it could not be marked: the record is sent again
  // and its next acknowledgement marks it.
  if (env.uploads->UpdateState(rec)) InFlightCode = -1;
}

}  // namespace onecard
