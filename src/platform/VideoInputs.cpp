#include "platform/VideoInputs.h"

#include <mutex>

namespace platform {
namespace {

// Until the program installs the system's list, there are no cameras: the
// layers below the screens (and their tests) need not load Qt Multimedia.
class NoVideoInputs : public IVideoInputs {
 public:
  std::vector<TVideoInput> List() const override { return {}; }
};

std::mutex lock;
std::shared_ptr<IVideoInputs> installed;

}  // namespace

std::shared_ptr<IVideoInputs> VideoInputs() {
  std::lock_guard guard(lock);
  if (!installed) installed = std::make_shared<NoVideoInputs>();
  return installed;
}

void SetVideoInputs(std::shared_ptr<IVideoInputs> inputs) {
  std::lock_guard guard(lock);
  installed = std::move(inputs);
}

}  // namespace platform
