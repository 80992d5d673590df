#include "platform/SerialPorts.h"

#include <QSerialPortInfo>

namespace platform {

QStringList ListSerialPorts() {
  QStringList names;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
    names << port.systemLocation();
  }
  // The settings screen lists them; the same order on every visit.
  names.sort();
  return names;
}

}  // namespace platform
