#pragma once
// The status codes of the checkout: what each shows on the banner and tells
// the customer display, and the prompts spoken when the code changes.

#include <QString>

#include <cstdint>
#include <memory>

struct TStatusRow {
  uint32_t color = 0;   // Windows colour value
  int text = 0;         // language text: banner, prompt file and display
  int showFlag = 0;     // passed to the customer display
  bool known = false;   // the code has a row of its own (others show as 0)
};

TStatusRow StatusRow(int code);

// Plays one prompt file. The real one plays WAV files asynchronously; tests
// record what was played.
class TPromptPlayer {
 public:
  virtual ~TPromptPlayer() = default;
  // True when playing started.
  virtual bool Play(const QString& file) = 0;
};

// The spoken prompts: one WAV file per banner text in a folder.
class TSTVoice {
 public:
  // `folder` ends with '/'; without a player nothing is heard.
  TSTVoice(const QString& folder, std::unique_ptr<TPromptPlayer> player);
  // Plays VoiceDir + name + ".wav" when that file exists. A name that is
  // empty or holds "/" would leave the folder: it plays nothing.
  bool Play(const QString& name);
  const QString& VoiceDir() const { return VoiceDir_; }

 private:
  QString VoiceDir_;
  std::unique_ptr<TPromptPlayer> player_;
};
