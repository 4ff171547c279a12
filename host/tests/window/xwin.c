/* Window-test helper: finds a top-level X window by title, reports whether it is mapped and
 * focused, and asks it to close the way a window manager would (WM_DELETE_WINDOW).
 *   tb_xwin find TITLE | state XID | geometry XID | close XID | enter XID                   */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The UTF-8 title (_NET_WM_NAME) when there is one, else WM_NAME. */
static int titleIs(Display* d, Window w, const char* title) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int match = 0;
  /* The length is counted in 32-bit units, so 1024 reads up to 4096 bytes. Xlib puts a zero byte
     after the data, which lets strcmp treat it as a string. Once this property yields data, it
     alone decides and WM_NAME is not tried. */
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    match = strcmp((const char*)data, title) == 0;
    XFree(data);
    return match;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    match = strcmp(name, title) == 0;
    XFree(name);
  }
  return match;
}

/* Searches depth first, the window itself before its children, because a window manager may have
   put the window inside a frame. Returns 0 when nothing matches. */
static Window findByTitle(Display* d, Window w, const char* title) {
  if (titleIs(d, w, title)) return w;
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = findByTitle(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

/* The focus may sit on a child of the top-level window, so this climbs from the focused window
   until it meets top or reaches the root. The focus can also be None or PointerRoot, which are not
   windows to climb from. */
static int isInside(Display* d, Window focus, Window top) {
  while (focus && focus != PointerRoot) {
    if (focus == top) return 1;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(d, focus, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root) return 0;
    focus = parent;
  }
  return 0;
}

/* Exit status: 0 for success, 1 when the window is not found or cannot be queried, 2 for wrong
   usage, 3 when no display opens. */
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 3;
  int status = 0;
  if (strcmp(argv[1], "find") == 0) {
    Window w = findByTitle(d, DefaultRootWindow(d), argv[2]);
    if (w)
      printf("%lu\n", w);
    else
      status = 1;
  } else if (strcmp(argv[1], "state") == 0) {
    Window w = strtoul(argv[2], NULL, 10);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 1;
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    /* IsViewable also needs every ancestor to be mapped, so a mapped window inside an unmapped one
       prints as unmapped. */
    printf("%s %s\n", a.map_state == IsViewable ? "viewable" : "unmapped",
           isInside(d, focus, w) ? "focused" : "unfocused");
  } else if (strcmp(argv[1], "geometry") == 0) {
    Window w = strtoul(argv[2], NULL, 10);
    XWindowAttributes a;
    Window child;
    int x, y;
    /* The position in the attributes is relative to the parent, which may be a frame. Translating
       the window's own corner 0,0 to the root gives its place on the screen. */
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
      return 1;
    }
    printf("%d %d %d %d\n", x, y, a.width, a.height);
  } else if (strcmp(argv[1], "enter") == 0) {
    /* Return, typed on the keyboard into the window (given the input focus first). */
    Window w = strtoul(argv[2], NULL, 10);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    /* Faked keys go to whichever window has the focus, so the server must have handled the focus
       request first. */
    XSync(d, False);
    KeyCode key = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, key, True, 0);
    /* Without the release the server would go on treating the key as held down. */
    XTestFakeKeyEvent(d, key, False, 0);
    XFlush(d);
  } else if (strcmp(argv[1], "close") == 0) {
    Window w = strtoul(argv[2], NULL, 10);
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server delivers the event to the client that created the
       window. */
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  } else {
    status = 2;
  }
  XCloseDisplay(d);
  return status;
}
