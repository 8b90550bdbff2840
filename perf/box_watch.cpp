// Starts a program and prints how many milliseconds pass until a window whose name holds
// a given text is mapped on the X display, then ends the program. It waits on the X
// server's map and property events instead of polling, so the measuring takes no CPU
// from the program it measures.
//
// box_watch NAME PROGRAM [ARGUMENTS...]   exit 0 when the window came within 30 s
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string property_text(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) text.assign(reinterpret_cast<char*>(data), items);
    XFree(data);
  }
  return text;
}

bool named(Display* display, Window window, const char* name, Atom net_name) {
  return property_text(display, window, net_name).find(name) != std::string::npos ||
         property_text(display, window, XA_WM_NAME).find(name) != std::string::npos;
}

// Ignores errors about windows that went away between an event and a look at them.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: box_watch NAME PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const char* name = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "box_watch: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  if (child < 0) return 2;

  bool found = false;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (!found && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    if (XPending(display) == 0) {
      poll(&connection, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) {
      const Window window = event.xmap.window;
      // A name set after the map comes as a property change.
      XSelectInput(display, window, PropertyChangeMask | StructureNotifyMask);
      found = named(display, window, name, net_name);
    } else if (event.type == PropertyNotify &&
               (event.xproperty.atom == XA_WM_NAME || event.xproperty.atom == net_name)) {
      XWindowAttributes attributes;
      found = XGetWindowAttributes(display, event.xproperty.window, &attributes) != 0 &&
              attributes.map_state == IsViewable &&
              named(display, event.xproperty.window, name, net_name);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  if (!found) {
    std::fprintf(stderr, "box_watch: no window named %s within 30 s\n", name);
    return 1;
  }
  std::printf("%lld\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  return 0;
}
