// The one seam between the host and the platform: window, web view, tray, menus, dialogs, the URL
// opener and the process. The host's logic (src/app) talks only to this interface; each platform
// backend (src/shell/gtk today) implements it. Every method is called on the main thread unless
// it says otherwise, and every Handler callback arrives there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::shell {

// Saved and restored window geometry, in logical pixels.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;
};

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  std::optional<WindowGeometry> restore;  // absent: centred at the initial size
  std::string startPath;                  // inside the application's origin, e.g. "/index.html"
};

struct MenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string id;
  std::string tooltip;
  std::span<const unsigned char> iconPng;
  std::vector<MenuItem> items;
};

// An HTTP-like answer for the web view: assets and command results.
struct Response {
  int status = 200;
  std::string body;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// A command call from the page. Header names are lower case.
struct CommandCall {
  std::string command;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

// Finishes a command call; may be called from any thread, exactly once.
using Responder = std::function<void(Response)>;

struct SaveDialogRequest {
  std::string suggestedName;
  std::optional<std::string> filterExtension;  // one filter whose name and pattern is this
};

struct SaveDialogResult {
  enum class Kind { Cancelled, Chosen, NotAPath } kind = Kind::Cancelled;
  std::string path;   // Chosen
  std::string error;  // NotAPath
};

// What the host does with platform events.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void onStartup() = 0;         // the first instance is ready: tray, window
  virtual void onSecondStart() = 0;     // another start of the program was folded into this
  virtual void onCloseRequested() = 0;  // the user closed the window; the shell keeps it
  virtual void onTrayActivate() = 0;    // the tray icon's primary action
  virtual void onMenuItem(std::string_view id) = 0;
  virtual void onExitRequested() = 0;  // application quit command, session end, signals
  virtual Response onAsset(std::string_view path) = 0;
  virtual void onCommand(CommandCall call, Responder respond) = 0;
  // The event loop has ended, by exit() or from outside (the session manager); the shell still
  // serves the window and the page while this runs.
  virtual void onShutdown() = 0;
};

struct ShellConfig {
  std::string applicationId;  // reverse-DNS; also names the data folders
  std::string bridgeScript;   // injected into every page at document start
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the event loop until exit(); in a second instance, hands over and returns at once.
  virtual int run(Handler& handler) = 0;

  virtual void createWindow(const WindowConfig& config) = 0;
  virtual bool hasWindow() const = 0;
  virtual void showWindow() = 0;  // show, un-minimise, focus, in this order
  virtual void hideWindow() = 0;
  virtual std::optional<WindowGeometry> windowGeometry() const = 0;

  virtual void evaluateScript(std::string_view script) = 0;

  // Hands the window every input event the display has already queued, and returns how many key
  // presses the current page has been given since it loaded. The web view passes keys on one at
  // a time, behind any script sent meanwhile, so a script that must see every key waits for this
  // many.
  virtual std::uint64_t settleInput() = 0;

  // Runs the event loop until done() holds; for the last steps after the loop was ended from
  // outside (the session's end).
  virtual void runUntil(const std::function<bool()>& done) = 0;

  // An error text when the tray icon cannot be created.
  virtual std::optional<std::string> createTray(const TrayConfig& config) = 0;

  // Modal; runs a nested loop on the main thread.
  virtual SaveDialogResult saveFileDialog(const SaveDialogRequest& request) = 0;

  // An error text when the system's default handler cannot open the address.
  virtual std::optional<std::string> openUrl(std::string_view url) = 0;

  // Any thread: runs task on the main thread soon.
  virtual void postToMain(std::function<void()> task) = 0;

  // Ends the event loop; run() returns code.
  virtual void exit(int code) = 0;

  // Replaces this process with the program at path (after an update). Returns only on failure,
  // with the error text.
  virtual std::string restart(const std::string& path) = 0;
};

// The backend for this platform.
std::unique_ptr<Shell> createPlatformShell(const ShellConfig& config);

}  // namespace tb::shell
