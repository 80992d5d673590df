// Minimising the engine's window. On X11 the windows of a process are found
// by their _NET_WM_PID among the window manager's client list (EWMH) and
// iconified by the ICCCM WM_CHANGE_STATE request; the minimise runs on a
// worker thread, so it opens a display connection of its own.

#include "shell/menu/EngineWindow.h"

#include "shell/menu/EngineStarter.h"

#include "Public/LogUtils.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The ICCCM value for a minimised window, sent as the first data word of WM_CHANGE_STATE.
constexpr uint32_t kIconicState = 3;

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Asks with only_if_exists set, so a name nobody has interned yields XCB_ATOM_NONE instead of
// creating it. A failed request gives the same answer.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  XcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The top-level windows the window manager lists, or, without one, the
// children of the root.
std::vector<xcb_window_t> TopLevels(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList) {
  std::vector<xcb_window_t> windows;
  if (clientList != XCB_ATOM_NONE) {
    // The length limit counts 32-bit units, so at most 65536 window ids are read.
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr),
        &std::free);
    if (reply && reply->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
      // The value length is in bytes and each id takes four: 12 bytes give 3 windows.
      windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
    }
  }
  // Reached when the atom is missing, the property is unreadable or the list is empty.
  if (windows.empty()) {
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                          &std::free);
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.get());
      windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
  }
  return windows;
}

// Returns 0 for a window without a usable _NET_WM_PID. The caller has already refused a pid of 0
// or less, so such a window never matches.
int64_t WindowPid(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom) {
  XcbReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

bool MinimizeProcessWindows(int64_t pid) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    WriteLog(LOG_MSG, QStringLiteral("MinimizeEngine: not on X11, the window is left as it is"));
    return false;
  }
  return MinimizeX11ProcessWindows(pid);
}

bool MinimizeX11ProcessWindows(int64_t pid) {
  // Windows without a pid property read as 0, so a pid of 0 would minimise all of them.
  if (pid <= 0) return false;
  // xcb_connect reports failure through a connection in the error state, not through null, so the
  // error check below is the real test. Such a connection must still be disconnected, which the
  // pointer's deleter does.
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr),
                                                                 &xcb_disconnect);
  if (!c || xcb_connection_has_error(c.get())) {
    WriteLog(LOG_MSG, QStringLiteral("MinimizeEngine: no X11 display"));
    return false;
  }
  const xcb_atom_t clientList = Atom(c.get(), "_NET_CLIENT_LIST");
  const xcb_atom_t pidAtom = Atom(c.get(), "_NET_WM_PID");
  const xcb_atom_t changeState = Atom(c.get(), "WM_CHANGE_STATE");
  // A missing _NET_CLIENT_LIST is tolerated because TopLevels falls back to the root's children;
  // these two atoms have no substitute.
  if (pidAtom == XCB_ATOM_NONE || changeState == XCB_ATOM_NONE) return false;

  bool found = false;
  // Each screen has its own root, and the request must go to the root of the screen the window is
  // on.
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get())); it.rem;
       xcb_screen_next(&it)) {
    const xcb_window_t root = it.data->root;
    for (xcb_window_t window : TopLevels(c.get(), root, clientList)) {
      if (WindowPid(c.get(), window, pidAtom) != pid) continue;
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = changeState;
      event.data.data32[0] = kIconicState;
      // The window manager listens on the root with these masks and does the minimising itself. A
      // true result therefore means the request was sent, not that it was obeyed.
      xcb_send_event(c.get(), 0, root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
      found = true;
    }
  }
  // xcb buffers requests, so the last one could be lost when the connection closes on return.
  xcb_flush(c.get());
  WriteLog(LOG_MSG, found ? QStringLiteral("MinimizeEngine: window minimised")
                          : QStringLiteral("MinimizeEngine: no window of the engine yet"));
  return found;
}
