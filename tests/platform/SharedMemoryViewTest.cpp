/*
 * Checks SharedMemoryView against real POSIX shared memory objects. Block creates an object under
 * a name with a leading slash and fills it; the view opens it by the same name without the slash,
 * and the tests compare its size, bytes and error. A Block has to exist while a view opens, since
 * its destructor removes the name.
 */
#include "platform/SharedMemoryView.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

using platform::SharedMemoryView;

namespace {

// A block made the way the engine makes it, removed at the end.
class Block {
 public:
  Block(const std::string& name, const std::string& content) : name_("/" + name) {
    fd_ = ::shm_open(name_.c_str(), O_CREAT | O_RDWR, 0600);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  }
  ~Block() {
    ::close(fd_);
    ::shm_unlink(name_.c_str());
  }
  void Shrink(off_t size) { EXPECT_EQ(::ftruncate(fd_, size), 0); }

 private:
  std::string name_;
  int fd_ = -1;
};

// The process id keeps test runs that go on side by side from sharing an object.
std::string Name(const char* what) { return "smvu" + std::to_string(::getpid()) + what; }

}  // namespace

TEST(SharedMemoryView, MapsTheWholeBlockForReading) {
  const std::string name = Name("a");
  Block block(name, "frame bytes 0123456789");
  // Blanks around the name are trimmed before the lookup, and Name() returns the trimmed form.
  SharedMemoryView view(QString::fromStdString("  " + name + " "));
  ASSERT_TRUE(view.IsOpen());
  EXPECT_EQ(view.Error(), 0);
  EXPECT_EQ(view.Name(), QString::fromStdString(name));
  ASSERT_EQ(view.Size(), 22u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), view.Size()),
            "frame bytes 0123456789");
  EXPECT_EQ(view.ReadableSize(), 22u);
  // Reading a mapped page that lies wholly past the end of a shrunken object raises SIGBUS.
  // ReadableSize therefore has to ask for the present length, now 10, and not repeat the 22 found
  // at opening.
  block.Shrink(10);
  EXPECT_EQ(view.ReadableSize(), 10u);
}

TEST(SharedMemoryView, LeavesTheViewEmptyWhenThereIsNothingToMap) {
  SharedMemoryView missing(QString::fromStdString(Name("missing")));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Data(), nullptr);
  EXPECT_EQ(missing.Error(), ENOENT);
  EXPECT_EQ(missing.ReadableSize(), 0u);

  SharedMemoryView empty(QStringLiteral("   "));
  EXPECT_FALSE(empty.IsOpen());

  // The object exists but has no bytes, and mmap refuses a length of zero, so the view stays
  // closed.
  const std::string name = Name("zero");
  Block zero(name, "");
  EXPECT_FALSE(SharedMemoryView(QString::fromStdString(name)).IsOpen());

  EXPECT_FALSE(SharedMemoryView(QStringLiteral("a/b")).IsOpen());
}
