/*
 * Connects the shell's window and tray, the page's commands and the updater, and brings them to
 * one orderly exit. Commands run on detached threads, apart from the relaunch, and go back to the
 * shell through postToMain. A normal quit has two steps: requestExit sends the page a script, then
 * the page's quit command or a timer sets quitting_ and posts requestExit again, which reaches
 * finalExit. The window geometry is saved on the way out, guarded by stateSaved_. The threads hold
 * shared_from_this, so an App must be owned by a shared_ptr.
 */
#include "app/app.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "app/test_hooks.hpp"
#include "app/window_state.hpp"
#include "assets/assets.hpp"
#include "util/json.hpp"

namespace tb::app {
namespace detail {

constexpr int kStatusOk = 200;
constexpr int kStatusFailed = 400;
constexpr int kStatusNotFound = 404;
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kUnknownCommand = "未知的命令";
constexpr std::string_view kBadArguments = "命令参数无效";
constexpr std::string_view kNoUpdater = "此版本不支持自动更新";
constexpr std::chrono::milliseconds kMaxCheckTimeout{120000};

shell::Response ok(const util::json::value& value) {
  return {kStatusOk, util::json::serialize(value), std::string(kJson), {}};
}

// Failures reach the page as a rejected promise carrying this text.
shell::Response failure(std::string_view message) {
  return {
      kStatusFailed, util::json::serialize(util::json::string(message)), std::string(kJson), {}};
}

// An empty body means no arguments and gives an empty object; broken JSON or another kind of
// value, such as [1], gives nullopt.
std::optional<util::json::object> argumentsOf(const shell::CommandCall& call) {
  if (call.body.empty()) return util::json::object{};
  auto value = util::parseJson(call.body);
  if (!value || !value->is_object()) return std::nullopt;
  return value->get_object();
}

}  // namespace detail

App::App(std::unique_ptr<shell::Shell> shell, AppSettings settings)
    : shell_(std::move(shell)), settings_(std::move(settings)) {
  if (settings_.updater) updater_ = std::make_unique<updater::Updater>(*settings_.updater);
}

int App::run() {
  return shell_->run(*this);
}

void App::onStartup() {
  std::vector<shell::MenuItem> items{{std::string(kMenuShow), std::string(kMenuShowText)},
                                     {std::string(kMenuQuit), std::string(kMenuQuitText)}};
  if (auto error = shell_->createTray(
          {std::string(kTrayId), std::string(kTrayTooltip), settings_.trayIcon, items})) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kTrayFailed.size()), kTrayFailed.data(),
                 error->c_str());
  }
  shell::WindowConfig window;
  window.label = kWindowLabel;
  window.title = kWindowTitle;
  window.width = kWindowWidth;
  window.height = kWindowHeight;
  window.minWidth = kWindowMinWidth;
  window.minHeight = kWindowMinHeight;
  window.restore = loadWindowState(settings_.windowStatePath, kWindowLabel);
  window.startPath = settings_.startPath;
  shell_->createWindow(window);
  TB_TEST_REPORT("started");
}

void App::showWindow() {
  if (!shell_->hasWindow()) return;
  shell_->showWindow();
  TB_TEST_REPORT("shown");
}

void App::onSecondStart() {
  TB_TEST_REPORT("second-start");
  showWindow();
}

// Closing hides the window and leaves the program running; the tray or a second start shows it
// again, and the tray's quit item ends it.
void App::onCloseRequested() {
  shell_->hideWindow();
  TB_TEST_REPORT("hidden");
}

void App::onTrayActivate() {
  showWindow();
}

void App::onMenuItem(std::string_view id) {
  if (id == kMenuShow) {
    showWindow();
  } else if (id == kMenuQuit) {
    requestExit(ExitKind::Normal);
  }
}

void App::onExitRequested() {
  requestExit(ExitKind::Normal);
}

// Runs twice in a normal quit. The first call sends the page its script and starts the fallback;
// the second, posted once quitting_ is set, ends the program. Without a window there is no page to
// wait for, so one call is enough.
void App::requestExit(ExitKind kind) {
  if (quitting_.load()) {
    finalExit(0);
    return;
  }
  if (!shell_->hasWindow()) {
    finalExit(0);
    return;
  }
  // A restart is not held back: the page stored its text before it asked for one.
  if (kind == ExitKind::Restart) {
    // quitScriptSent_ stays unset, so a normal quit after a failed restart still sends the script
    // and starts the fallback.
    sendQuitScript();
    return;
  }
  if (quitScriptSent_) return;  // the page is already storing; the fallback is running
  quitScriptSent_ = true;
  sendQuitScript();
  TB_TEST_REPORT("quit-script");
  // A page that never answers must not keep the program alive.
  std::thread([self = shared_from_this()] {
    std::this_thread::sleep_for(self->settings_.quitFallback);
    // exchange lets one of the two, this timer or the page's answer, be the first to set the flag.
    // If the page was first, nothing is left to do here.
    if (!self->quitting_.exchange(true)) {
      TB_TEST_REPORT("exit-by fallback");
      self->shell_->postToMain([self] { self->requestExit(ExitKind::Normal); });
    }
  }).detach();
}

// The script waits for every key typed before now: they may still be on their way to the page.
void App::sendQuitScript() {
  // The count becomes the script's argument: with 3 the page runs quitScript followed by (3).
  const std::uint64_t keys = shell_->settleInput();
  shell_->evaluateScript(settings_.quitScript + "(" + std::to_string(keys) + ")");
}

// For worker threads. The flag is set first, so that the posted requestExit takes the final branch
// instead of asking the page again.
void App::endFromWorker() {
  if (!quitting_.exchange(true)) TB_TEST_REPORT("exit-by command");
  shell_->postToMain([self = shared_from_this()] { self->requestExit(ExitKind::Normal); });
}

void App::finalExit(int code) {
  // Set before exit, as onShutdown reads it to tell whether the page still has to be asked, and
  // its wait ends on it.
  ended_ = true;
  persistWindowState();
  TB_TEST_REPORT("exit");
  shell_->exit(code);
}

void App::persistWindowState() {
  if (stateSaved_) return;
  if (auto geometry = shell_->windowGeometry()) {
    // Set only when there was a geometry, so a call without one leaves the next free to try. A
    // failed write is not retried.
    stateSaved_ = true;
    if (auto error = saveWindowState(settings_.windowStatePath, kWindowLabel, *geometry)) {
      std::fprintf(stderr, "窗口位置保存失败：%s\n", error->c_str());
    }
  }
}

void App::onShutdown() {
  // The loop was ended from outside (the session manager, say) before the page had its chance:
  // it gets it now, with the same bound as any quit.
  if (!ended_ && !quitting_.load() && shell_->hasWindow()) {
    requestExit(ExitKind::Normal);
    // requestExit may have done no more than send the script; the loop must keep turning so that
    // the posted second call can run and set ended_.
    shell_->runUntil([this] { return ended_; });
  }
  persistWindowState();
}

shell::Response App::onAsset(std::string_view path) {
  auto asset = assets::load(*settings_.assets, path);
  if (!asset) return {detail::kStatusNotFound, "未找到", "text/plain; charset=utf-8", {}};
  // nosniff holds the web engine to the given type; no-cache lets it store a file but makes it
  // check before using it again.
  return {detail::kStatusOk,
          std::move(asset->body),
          std::string(asset->contentType),
          {{"Content-Security-Policy", settings_.contentSecurityPolicy},
           {"X-Content-Type-Options", "nosniff"},
           {"Cache-Control", "no-cache"}}};
}

void App::onCommand(shell::CommandCall call, shell::Responder respond) {
  if (call.command == "process.relaunch") {
    respond(relaunch());  // replaces the process; answers only when that failed
    return;
  }
  // Command handlers run off the main thread, so a slow disk or network never stalls the window.
  std::thread([self = shared_from_this(), call = std::move(call), respond = std::move(respond)]() {
    // Called on the worker thread; self keeps the App alive until the answer is given.
    respond(self->runCommand(call));
  }).detach();
}

shell::Response App::runCommand(const shell::CommandCall& call) {
  if (call.command == "save_file") return saveFile(call);
  if (call.command == "open_external") return openExternal(call);
  if (call.command == "quit_now" || call.command == "process.exit") {
    endFromWorker();
    return detail::ok(nullptr);
  }
  if (call.command == "updater.check") return updaterCheck(call);
  if (call.command == "updater.install") return updaterInstall(call);
#ifdef TB_TEST_HOOKS
  if (call.command == "test_report") {
    testhooks::report(call.body);
    return detail::ok(nullptr);
  }
#endif
  return detail::failure(detail::kUnknownCommand);
}

shell::Response App::saveFile(const shell::CommandCall& call) {
  shell::SaveDialogRequest request;
  request.suggestedName = fileNameFromHeader(call.header(kFileNameHeader));
  request.filterExtension = fileTypeFilter(request.suggestedName);
  shell::SaveDialogResult chosen;
#ifdef TB_TEST_HOOKS
  if (auto path = testhooks::env("TB_TEST_SAVE_PATH")) {
    testhooks::report("save-dialog " + request.suggestedName +
                      " filter=" + request.filterExtension.value_or("(none)"));
    chosen = *path == "cancel"
                 ? shell::SaveDialogResult{}
                 : shell::SaveDialogResult{shell::SaveDialogResult::Kind::Chosen, *path, {}};
  } else
#endif
  {
    // The dialog is shown from the main thread, so this worker posts it and waits. The references
    // to its locals hold because get returns after the value is set. Run on the main thread, this
    // would wait for a task that cannot start.
    std::promise<shell::SaveDialogResult> answer;
    auto future = answer.get_future();
    shell_->postToMain(
        [this, &request, &answer] { answer.set_value(shell_->saveFileDialog(request)); });
    chosen = future.get();
  }
  switch (chosen.kind) {
    case shell::SaveDialogResult::Kind::Cancelled:
      // Cancelling is a success with false and a written file gives true, so the page can tell
      // both from an error.
      return detail::ok(false);
    case shell::SaveDialogResult::Kind::NotAPath:
      return detail::failure(chosen.error);
    case shell::SaveDialogResult::Kind::Chosen:
      if (auto error = writeFileReplacing(chosen.path, call.body)) return detail::failure(*error);
      return detail::ok(true);
  }
  return detail::failure(kSaveFailed);
}

shell::Response App::openExternal(const shell::CommandCall& call) {
  const auto args = detail::argumentsOf(call);
  const auto url = args ? util::stringField(*args, "url") : std::nullopt;
  // Checked before anything is posted; broken arguments, a missing url and a refused one get the
  // same message.
  if (!url || !isOpenableUrl(*url)) return detail::failure(kUnsupportedLink);
  std::promise<std::optional<std::string>> answer;
  auto future = answer.get_future();
  shell_->postToMain([this, &url, &answer] { answer.set_value(shell_->openUrl(*url)); });
  if (auto error = future.get()) return detail::failure(*error);
  return detail::ok(nullptr);
}

shell::Response App::updaterCheck(const shell::CommandCall& call) {
  if (!updater_) return detail::failure(detail::kNoUpdater);
  const auto args = detail::argumentsOf(call);
  // Stays in force unless the page gives a number above 0 and below 120000: 5000 means 5 s, while
  // 300000 or a text leaves 120 s.
  std::chrono::milliseconds timeout = detail::kMaxCheckTimeout;
  if (args) {
    if (const auto* t = args->if_contains("timeout"); t && t->is_number()) {
      boost::system::error_code ec;
      const double ms = t->to_number<double>(ec);
      if (!ec && ms > 0 && ms < static_cast<double>(detail::kMaxCheckTimeout.count())) {
        timeout = std::chrono::milliseconds(static_cast<long long>(ms));
      }
    }
  }
  auto result = updater_->check(timeout);
  if (!result) return detail::failure(result.error());
  if (!result.value()) return detail::ok(nullptr);
  const updater::Release& r = *result.value();
  return detail::ok(util::json::object{{"version", r.version},
                                       {"currentVersion", kVersion},
                                       {"notes", r.notes},
                                       {"pubDate", r.pubDate}});
}

shell::Response App::updaterInstall(const shell::CommandCall& call) {
  if (!updater_) return detail::failure(detail::kNoUpdater);
  const auto args = detail::argumentsOf(call);
  std::int64_t channel = 0;
  if (args) {
    if (const auto* c = args->if_contains("channel"); c && c->is_int64()) channel = c->get_int64();
  }
  // Progress goes to the page through the bridge's channel for this install.
  auto emit = [self = shared_from_this(), channel](util::json::object event) {
    const std::string script = "window.__TB_HOST__.__deliver(" + std::to_string(channel) + "," +
                               util::json::serialize(event) + ")";
    self->shell_->postToMain([self, script] { self->shell_->evaluateScript(script); });
  };
  updater::DownloadEvents events;
  events.started = [emit](std::optional<std::uint64_t> length) {
    util::json::object data;
    data["contentLength"] = length ? util::json::value(*length) : util::json::value(nullptr);
    emit({{"event", "Started"}, {"data", data}});
  };
  events.progress = [emit](std::size_t chunk) {
    emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  auto result = updater_->downloadAndInstall(events);
  if (!result) {
    TB_TEST_REPORT("update-failed " + result.error());
    return detail::failure(result.error());
  }
  // Sent on success alone; a failed install reaches the page through the command's answer instead.
  emit({{"event", "Finished"}});
  TB_TEST_REPORT("update-installed");
  return detail::ok(nullptr);
}

shell::Response App::relaunch() {
  requestExit(ExitKind::Restart);
  // Set while the restart is tried, so an exit asked for meanwhile ends at once; the old value is
  // kept to be put back on failure.
  const bool wasQuitting = quitting_.exchange(true);
  // Has to come before restart, since nothing after that call runs when it succeeds.
  persistWindowState();
  TB_TEST_REPORT("restart");
  const std::string error = shell_->restart(settings_.installedPath);
  quitting_.store(wasQuitting);
  // The window lives on after a failed restart and may move, so its place has to be saved again at
  // the real exit.
  stateSaved_ = false;
  return detail::failure(error);
}

}  // namespace tb::app
