/*
 * Maps a status code to its banner colour, text number and display flag, and plays a prompt file
 * by name. The two halves share no state, so nothing here links a code to its prompt.
 */
#include "checkout/StatusBanner.h"

#include "Public/LogUtils.h"
#include "checkout/Recognition.h"

#include <QFileInfo>

namespace {

constexpr uint32_t kOrange = ColorRef(235, 97, 0);
constexpr uint32_t kBlue = ColorRef(0, 160, 233);
constexpr uint32_t kGreen = ColorRef(0, 170, 0);
constexpr uint32_t kRed = ColorRef(164, 0, 0);

}  // namespace

TStatusRow StatusRow(int code) {
  switch (code) {
    case 0: return {kOrange, 51, 0, true};
    case 1: return {kBlue, 44, 1, true};
    case 2: return {kGreen, 33, 1, true};
    case 3: return {kRed, 36, 1, true};
    case 4: return {kRed, 41, 1, true};
    case 6: return {kOrange, 53, 0, true};
    case 8: return {kRed, 40, 1, true};
    case 9: return {kRed, 48, 1, true};
    case 10: return {kBlue, 38, 1, true};
    case 14: return {kRed, 49, 1, true};
    case 15: return {kRed, 55, 1, true};
    case 18: return {kRed, 70, 1, true};
    case 40: return {kBlue, 247, 1, true};
    case 41: return {kRed, 248, 1, true};
    case 42: return {kRed, 249, 1, true};
    case 43: return {kGreen, 251, 1, true};
    // A code without a row, such as 5, looks just like 0; only known tells them apart.
    default: return {kOrange, 51, 0, false};
  }
}

TSTVoice::TSTVoice(const QString& folder, std::unique_ptr<TPromptPlayer> player)
    : VoiceDir_(folder), player_(std::move(player)) {}

bool TSTVoice::Play(const QString& name) {
  if (name.isEmpty() || name.contains(u'/')) {
    WriteLog(LOG_WARN, QStringLiteral("TSTVoice: no prompt for the text \"%1\"").arg(name));
    return false;
  }
  const QString file = VoiceDir_ + name + QStringLiteral(".wav");
  // The player is tested first, so without one the disk is not touched. A missing file returns
  // false without a log entry, unlike a bad name.
  if (!player_ || !QFileInfo(file).isFile()) return false;
  return player_->Play(file);
}
