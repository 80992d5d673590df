#pragma once
// The times of a file. The creation time comes from statx where the file
// system records it; many do not, and then there is none.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

struct TFileTimes {
  std::optional<QDateTime> created;  // UTC
  QDateTime modified;                // UTC
  QDateTime accessed;                // UTC
};

// Nothing when the file does not exist or cannot be examined. Links are
// followed.
std::optional<TFileTimes> ReadFileTimes(const QString& path);

// Lets the clean-up be tested: Linux cannot set a creation time.
using TFileTimeReader = std::function<std::optional<TFileTimes>(const QString& path)>;

}  // namespace platform
