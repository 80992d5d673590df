// Helper of the unit crash test: appends numbered units (a trade and its
// details, each unit in one append) to a queue file until it is killed, and
// after each append that returned true writes the unit's number to stdout,
// so the test knows which units were promised.
//
//   queue_unit_crash_child <queue file> <first unit>
#include "datastore/queue/MidData.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  try {
    TMidData queue(QStringLiteral("constmpFile"), QString::fromLocal8Bit(argv[1]));
    for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
      if (!queue.AppendUnit(NumberedUnit(static_cast<int>(n)))) return 3;
      char line[32];
      const int length = std::snprintf(line, sizeof line, "%ld\n", n);
      if (::write(STDOUT_FILENO, line, static_cast<size_t>(length)) != length) return 4;
    }
  } catch (const EMIdData& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
