/*
 * Lists the cameras Qt Multimedia reports, asking it afresh on each List call;
 * InstallSystemVideoInputs makes this the source that VideoInputs hands out.
 */
#include "platform/SystemVideoInputs.h"

#include "platform/VideoInputs.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace platform {
namespace {

class SystemVideoInputs : public IVideoInputs {
 public:
  std::vector<TVideoInput> List() const override {
    std::vector<TVideoInput> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
      out.push_back({d.description(), d.id()});
    }
    return out;
  }
};

}  // namespace

void InstallSystemVideoInputs() { SetVideoInputs(std::make_shared<SystemVideoInputs>()); }

}  // namespace platform
