/*
 * Holds the logic behind the settings screen: list contents, conversion of typed text, validation
 * and saving. The converters replace unreadable text with a fallback but do not check ranges;
 * ValidateSysSet does that for the card port and the start delay. It tests list choices against
 * the same item functions that supply the lists, so a new item is accepted as soon as it is
 * listed. SaveSysSet does no validation itself, so ValidateSysSet has to run before it.
 */
#include "backoffice/SysSet.h"

#include "Public/AppRunClass.h"
#include "Public/LogUtils.h"
#include "datastore/TradeRecords.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kLineEnd = QStringLiteral("\n\r");

// Plain ASCII numbers only: full-width digits, blanks inside or a second
// sign are not numbers to the settings, whatever the locale would accept.
std::optional<int> PlainInteger(const QString& text) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  const QString t = text.trimmed();
  if (!integer.match(t).hasMatch()) return std::nullopt;
  bool ok = false;
  const int value = t.toInt(&ok);
  // The pattern does not limit the length: 99999999999 matches but does not fit an int, and so
  // counts as no number.
  if (!ok) return std::nullopt;
  return value;
}

// No choice at all counts as not in the list.
bool InList(const std::vector<TListItem>& items, const std::optional<int>& value) {
  return value && std::any_of(items.begin(), items.end(),
                              [&](const TListItem& i) { return i.value == *value; });
}

}  // namespace

std::vector<TListItem> InterfaceItems() {
  // A new item needs a two-digit number as well, since the sort compares text and "10." would come
  // before "2.".
  std::vector<TListItem> items = {
      {QStringLiteral("01.Tovk平台(IC卡发卡器)"), 0},
      {QStringLiteral("02.消费终端"), 1},
      {QStringLiteral("03.ID一卡通(IC卡发卡器)"), 2},
      {QStringLiteral("04.三方扣费机标准协议"), 3},
  };
  // The list is sorted; the numbers in front keep the values in order.
  std::sort(items.begin(), items.end(),
            [](const TListItem& a, const TListItem& b) { return a.text < b.text; });
  return items;
}

std::vector<TListItem> ConnSystemFlowItems() { return {{QStringLiteral("TOVK一卡通(Socket)"), 0}}; }

std::vector<TListItem> PayMethodItems() {
  return {{QStringLiteral("0. 扫码支付网关(应用签名)"), 0},
          {QStringLiteral("1. 扫码支付网关(商户令牌)"), 1}};
}

std::vector<TListItem> PayTypeItems() {
  return {{QStringLiteral("刷卡支付"), 0}, {QStringLiteral("刷脸支付"), 1}};
}

// "abc" or an empty field gives 41489, while "70000" comes back as 70000 and is left for
// ValidateSysSet to refuse.
int CardPortFromText(const QString& text) { return PlainInteger(text).value_or(kCardPortFallback); }

double FaceScoreFromText(const QString& text) {
  // Accepts "1", "1.", ".5" and "8e-1"; refuses an empty text, a lone "." and "0,8".
  static const QRegularExpression decimal(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  const QString t = text.trimmed();
  if (!decimal.match(t).hasMatch()) return kFaceScoreFallback;
  bool ok = false;
  const double value = QLocale::c().toDouble(t, &ok);
  // A text such as "1e999" matches the pattern but is too large for a double, so it ends in the
  // fallback too.
  return ok && std::isfinite(value) ? value : kFaceScoreFallback;
}

int FaceSizeMinFromText(const QString& text) {
  return PlainInteger(text).value_or(kFaceSizeMinFallback);
}

// Rounds to two places, so 0.856 is shown as 0.86.
QString FaceScoreText(double score) { return QString::asprintf("%.2f", score); }

// The first match wins: "com3" finds "COM3".
int ReaderPortIndex(const QStringList& ports, const QString& setting) {
  for (int i = 0; i < ports.size(); ++i) {
    if (ports[i].compare(setting, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// 0 is also the value of a real item in the lists, so only the log line tells a missing choice
// from that item.
int ValueForLabel(std::optional<int> chosen, const QString& control) {
  if (chosen) return *chosen;
  WriteLog(LOG_ERROR, QStringLiteral("转换%1.object值时出现问题").arg(control));
  return 0;
}

// Gateway 0 has no shop number, so its label stays empty and hidden.
std::optional<TPayMethodLabels> PayMethodLabels(int method) {
  if (method == 0)
    return TPayMethodLabels{QStringLiteral("应用编号"), QStringLiteral("签名加密"), {}, false};
  if (method == 1) {
    return TPayMethodLabels{QStringLiteral("终 端 号"), QStringLiteral(" 令  牌 "),
                            QStringLiteral("商 户 号"), true};
  }
  return std::nullopt;
}

// Goes through every check instead of stopping at the first failure, so the user sees all messages
// at once. The result is read from the error text, which is why that is cleared first.
bool ValidateSysSet(const TRunPara& p, const TSysSetChoices& c, QString& error) {
  error.clear();
  const auto fail = [&](const QString& message) { error += message + kLineEnd; };
  if (p.sPosID.isEmpty()) {
    fail(QStringLiteral("POS机编号不能为空"));
  } else if (QString why; !TTRecss::PosIdFits(p.sPosID, &why)) {
    // The start-up refuses such a number, and the trades could not carry it.
    fail(QStringLiteral("POS机编号无法使用：") + why);
  }
  // Both limits are allowed: 0 and 1000 pass, -1 and 1001 fail.
  if (p.bAutoRun && (p.iRunDelay < 0 || p.iRunDelay > 1000)) {
    fail(QStringLiteral("启动延时时间只能设置成0~1000之间"));
  }
  if (p.sDBServer.isEmpty()) fail(QStringLiteral("数据库服务器不能为空"));
  if (p.sDBLoginName.isEmpty()) fail(QStringLiteral("数据库用户名不能为空"));
  if (p.sDBDataName.isEmpty()) fail(QStringLiteral("数据库名称不能为空"));
  if (p.sReaderPort.isEmpty()) fail(QStringLiteral("发卡器端口不允许为空"));
  // A list without a choice would be stored as 255 or -1, which no part of
  // the program understands.
  if (!InList(InterfaceItems(), c.typeIndex)) fail(QStringLiteral("请选择设备接口"));
  if (!InList(ConnSystemFlowItems(), c.connSystemFlow))
    fail(QStringLiteral("请选择一卡通连接方式"));
  // 65535 is the highest TCP port number; 0 cannot be connected to.
  if (p.iCardPort < 1 || p.iCardPort > 65535) {
    fail(QStringLiteral("一卡通端口只能设置成1~65535之间"));
  }
  if (!InList(PayTypeItems(), c.payType)) fail(QStringLiteral("请选择人脸平台支付方式"));
  if (!InList(PayMethodItems(), c.payMethod)) fail(QStringLiteral("请选择扫码支付方式"));
  return error.isEmpty();
}

platform::TAutoStartOutcome SetAutoRun(bool on) {
  return platform::SetAutoStart(on, QCoreApplication::applicationFilePath(),
                                qEnvironmentVariable("VELMORA_HOME"));
}

TSysSetSaveResult SaveSysSet(TAppRunClass& context, const TRunPara& para,
                             const TAutoRunSetter& setAutoRun) {
  using platform::TAutoStartResult;
  // Comes before the settings are written: the other way round, a failed write of the start entry
  // would leave start at boot stored as on without an entry behind it.
  const platform::TAutoStartOutcome autoRun = setAutoRun(para.bAutoRun);
  QString note;
  switch (autoRun.result) {
    case TAutoStartResult::WriteFailed:
      WriteLog(LOG_ERROR, QStringLiteral(" TfrmSysSet: ") + autoRun.error);
      return {false, autoRun.error};
    case TAutoStartResult::NoConfigFolder:
      // Without the folder, switching on has failed and is reported; when switching off there is
      // nothing to tell the user.
      if (para.bAutoRun) note = QStringLiteral("开机自动运行未能设置");
      break;
    case TAutoStartResult::RemoveFailed:
      WriteLog(LOG_ERROR, QStringLiteral(" TfrmSysSet: ") + autoRun.error);
      // The entry may still be there although the settings will say off, so the user is told while
      // the save goes on.
      note = QStringLiteral("开机自动运行项未能删除");
      break;
    case TAutoStartResult::Written:
    case TAutoStartResult::Removed:
      break;
  }
  const bool saved = context.SaveRunPara(QStringLiteral("sysSet"), para);
  QString text = saved ? QStringLiteral("参数保存成功") : QStringLiteral("参数保存失败");
  // The note is added whether or not the save succeeded, and does not affect the saved flag.
  if (!note.isEmpty()) text += u'\n' + note;
  return {saved, text};
}
