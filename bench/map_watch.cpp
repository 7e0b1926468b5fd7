// Starts a program and prints the milliseconds from its start to the
// mapping of its first window on the X display: the whole process's time
// to a window on the screen, the same for any program, measured from
// outside. Meant for a private display (xvfb-run), where no other client
// maps windows meanwhile.
//
//   map_watch PROGRAM [ARGUMENT...]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_watch PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  // The server may still be letting the previous program's connection go:
  // a few tries, before anything is timed.
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  for (int tries = 0; xcb_connection_has_error(x) && tries < 50; ++tries) {
    xcb_disconnect(x);
    usleep(20000);
    x = xcb_connect(nullptr, nullptr);
  }
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "map_watch: no X display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Checked, so that the server listens before the program starts.
  if (xcb_generic_error_t* e =
          xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask))) {
    std::fprintf(stderr, "map_watch: cannot watch the root window (error %d)\n", e->error_code);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror("map_watch: exec");
    std::_Exit(127);
  }
  if (child < 0) return 2;
  int status = 0;
  double ms = -1;
  while (xcb_generic_event_t* ev = xcb_wait_for_event(x)) {
    const bool mapped = (ev->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                        !reinterpret_cast<xcb_map_notify_event_t*>(ev)->override_redirect;
    std::free(ev);
    if (mapped) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    if (waitpid(child, &status, WNOHANG) == child) break;  // it ended without a window
  }
  kill(child, SIGTERM);
  waitpid(child, &status, 0);
  xcb_disconnect(x);
  if (ms < 0) {
    std::fprintf(stderr, "map_watch: %s mapped no window\n", argv[1]);
    return 1;
  }
  std::printf("%.1f\n", ms);
  return 0;
}
