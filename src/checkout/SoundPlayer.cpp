#include "checkout/SoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

namespace {

class TSoundPlayer : public TPromptPlayer {
 public:
  bool Play(const QString& file) override {
    // One prompt at a time: a new one replaces the one still speaking.
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(file));
    effect_->play();
    return true;
  }

 private:
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace

std::unique_ptr<TPromptPlayer> MakeSoundPlayer() { return std::make_unique<TSoundPlayer>(); }
