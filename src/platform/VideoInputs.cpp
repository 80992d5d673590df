#include "platform/VideoInputs.h"

#include <QCameraDevice>
#include <QMediaDevices>

#include <mutex>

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

std::mutex lock;
std::shared_ptr<IVideoInputs> installed;

}  // namespace

std::shared_ptr<IVideoInputs> VideoInputs() {
  std::lock_guard guard(lock);
  if (!installed) installed = std::make_shared<SystemVideoInputs>();
  return installed;
}

void SetVideoInputs(std::shared_ptr<IVideoInputs> inputs) {
  std::lock_guard guard(lock);
  installed = std::move(inputs);
}

}  // namespace platform
