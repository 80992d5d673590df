#pragma once
// The rules of the settings screen, apart from its controls: the fixed list
// items, how the text fields become settings, the checks before a save, and
// the save itself with start at boot.

#include "Public/RunPara.h"
#include "platform/AutoStart.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TAppRunClass;

struct TListItem {
  QString text;
  int value = 0;
};

// The device interfaces, sorted by their text as the list shows them.
std::vector<TListItem> InterfaceItems();
// The ways of reaching the one-card server.
std::vector<TListItem> ConnSystemFlowItems();
// The two QR-code gateways.
std::vector<TListItem> PayMethodItems();
// Card or face payment on the face-pass platform.
std::vector<TListItem> PayTypeItems();

// The text fields as settings. Each takes the trimmed text as a plain
// number with "." as the decimal point whatever the locale (ASCII digits,
// an optional sign), and its fallback for anything else.
inline constexpr int kCardPortFallback = 41489;
inline constexpr double kFaceScoreFallback = 0.8;
inline constexpr int kFaceSizeMinFallback = 220;
int CardPortFromText(const QString& text);
double FaceScoreFromText(const QString& text);
int FaceSizeMinFromText(const QString& text);
// "%.2f", with "." in every locale.
QString FaceScoreText(double score);

// The reader port the setting names, compared without regard to case; -1
// when the list does not hold it.
int ReaderPortIndex(const QStringList& ports, const QString& setting);

// The value a list's label shows for its chosen item: the value, or 0 with
// a log line naming the control when no item is chosen.
int ValueForLabel(std::optional<int> chosen, const QString& control);

// The gateway fields' labels for a gateway (fixed texts), and whether the
// shop number is shown; none for another number.
struct TPayMethodLabels {
  QString applyId;
  QString signKey;
  QString shopId;
  bool shopVisible = false;
};
std::optional<TPayMethodLabels> PayMethodLabels(int method);

// The lists' choices as the controls hold them, before they become the
// settings' small numbers: nothing when no item is chosen.
struct TSysSetChoices {
  std::optional<int> typeIndex;       // cbb_Interface
  std::optional<int> connSystemFlow;  // cbb_ConnSystemFlow
  std::optional<int> payMethod;       // cbb_method
  std::optional<int> payType;         // cb_PayPay
};

// The checks before a save. Each failed one appends its message followed by
// a line feed and a carriage return; true when none failed. The start
// delay is checked only with start at boot ticked.
bool ValidateSysSet(const TRunPara& para, const TSysSetChoices& choices, QString& error);

// Start at boot as the save switches it.
using TAutoRunSetter = std::function<platform::TAutoStartOutcome(bool on)>;
// The program's own entry: this executable, with VELMORA_HOME when set.
platform::TAutoStartOutcome SetAutoRun(bool on);

// What a save ended with: the text of its message box, and whether the
// settings were written.
struct TSysSetSaveResult {
  bool saved = false;
  QString text;
};

// Switches start at boot as `para.bAutoRun` says, then saves the group
// "sysSet". A failed write of the start entry stops the save (SYSTEM.INI is
// left alone); a missing configuration folder or a failed delete lets it
// go on with a second line in the text.
TSysSetSaveResult SaveSysSet(TAppRunClass& context, const TRunPara& para,
                             const TAutoRunSetter& setAutoRun);
