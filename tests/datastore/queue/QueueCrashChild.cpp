// Helper of the queue crash test: appends numbered records to a queue file
// until it is killed, and after each append that returned true writes the
// record's number to stdout, so the test knows which appends were promised.
//
//   queue_crash_child <queue file> <first number>
#include "datastore/queue/MidData.h"
#include "datastore/queue/QueueTestSupport.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  try {
    TMidData queue(QStringLiteral("constmpFile"), QString::fromLocal8Bit(argv[1]));
    for (long seq = std::strtol(argv[2], nullptr, 10);; ++seq) {
      if (!queue.Append(NumberedTrade(static_cast<int>(seq)).Pack())) return 3;
      char line[32];
      const int n = std::snprintf(line, sizeof line, "%ld\n", seq);
      if (::write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n) return 4;
    }
  } catch (const EMIdData& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
