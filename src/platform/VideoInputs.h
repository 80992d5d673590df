#pragma once
// The video-capture devices of this machine (cameras), in the system's
// order. Tests install a list of their own.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

struct TVideoInput {
  QString name;   // what the operator sees
  QByteArray id;  // what the camera is opened by
};

class IVideoInputs {
 public:
  virtual ~IVideoInputs() = default;
  virtual std::vector<TVideoInput> List() const = 0;
};

// The installed source: none (an empty list) until the program installs the
// system's (InstallSystemVideoInputs, platform/SystemVideoInputs.h) or a
// test sets one.
std::shared_ptr<IVideoInputs> VideoInputs();
// nullptr restores the empty list.
void SetVideoInputs(std::shared_ptr<IVideoInputs> inputs);

}  // namespace platform
