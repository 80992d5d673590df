#pragma once
// Replacing a file so that a crash leaves either the old or the new content,
// never half of it: the data goes to a temporary file beside it, is synced,
// and is renamed over the target.

#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace platform {

// Files the program writes for itself (settings, card configuration) carry
// secrets, so they are owner-only unless a caller says otherwise.
constexpr mode_t kOwnerOnly = 0600;

// False when the data could not be written completely, when the target is
// marked read-only (no owner write bit, as a read-only attribute on the
// counter PC), or when the folder does not exist.
bool WriteFileAtomically(const QString& path, QByteArrayView data, mode_t mode = kOwnerOnly);

}  // namespace platform
