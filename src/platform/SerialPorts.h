#pragma once
// The PC's serial ports, by device path ("/dev/ttyS0", "/dev/ttyUSB0"), as
// the card reader and terminal settings name them.

#include <QStringList>

namespace platform {

QStringList ListSerialPorts();

}  // namespace platform
