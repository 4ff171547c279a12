// The host's behaviour over a recording stand-in for the platform shell: the quit protocol, the
// window and tray events and the commands, without a display.
#include "app/app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>

#include "app/window_state.hpp"
#include "assets/generated.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tb::shell::CommandCall;
using tb::shell::Response;
using tb::shell::SaveDialogResult;

// Records shell calls as strings in the order they arrive, so a test can compare whole sequences.
// The mutex guards only the task queue; calls and the public fields are unlocked, so everything
// except postToMain belongs on the test's thread.
class FakeShell final : public tb::shell::Shell {
 public:
  int run(tb::shell::Handler&) override { return 0; }
  void createWindow(const tb::shell::WindowConfig& config) override {
    // Storing the configuration is also what makes hasWindow() true and gives windowGeometry()
    // something to report.
    window = config;
    record("create");
  }
  bool hasWindow() const override { return window.has_value(); }
  void showWindow() override { record("show"); }
  void hideWindow() override { record("hide"); }
  std::optional<tb::shell::WindowGeometry> windowGeometry() const override {
    if (!window) return std::nullopt;
    return tb::shell::WindowGeometry{10, 20, 900, 700};
  }
  void evaluateScript(std::string_view script) override { record("script:" + std::string(script)); }
  std::uint64_t settleInput() override {
    record("settle");
    return keysToPage;
  }
  void runUntil(const std::function<bool()>& done) override {
    record("run-until");
    if (whileRunning) whileRunning();
    pump(done);
  }
  std::optional<std::string> createTray(const tb::shell::TrayConfig& config) override {
    // The configuration is kept even when trayError makes the call fail, so a test can inspect
    // what was asked for either way.
    tray = config;
    return trayError;
  }
  SaveDialogResult saveFileDialog(const tb::shell::SaveDialogRequest& request) override {
    dialogs.push_back(request);
    return dialogAnswer;
  }
  std::optional<std::string> openUrl(std::string_view url) override {
    record("open:" + std::string(url));
    return std::nullopt;
  }
  // May be called from any thread: the task is queued under the lock and a waiting pump is woken
  // to run it.
  void postToMain(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  void exit(int code) override { record("exit:" + std::to_string(code)); }
  // Returns an error text instead of replacing the process, so each restart in these tests is a
  // failed one.
  std::string restart(const std::string& path) override {
    record("restart:" + path);
    return "重启失败：测试";
  }

  // Runs posted tasks on this (the "main") thread until done() holds or time runs out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    constexpr auto kSlice = 5ms;  // answers may also arrive without a posted task
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      // done() is tested before the deadline, so a condition that already holds succeeds even with
      // no time left.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock lock(mutex_);
      // The wait gives up the lock while sleeping, so other threads can post. A timeout is no
      // failure; it only goes back to test done() again.
      if (!wake_.wait_for(lock, kSlice, [&] { return !tasks_.empty(); })) continue;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, since it may call postToMain itself and the mutex is not
      // recursive.
      lock.unlock();
      task();
    }
    return true;
  }

  int count(std::string_view prefix) const {
    int n = 0;
    // Matches by prefix: "script:QUIT" also counts "script:QUIT(7)", and "exit:" counts an exit
    // with any code.
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
    return n;
  }

  std::optional<tb::shell::WindowConfig> window;
  std::optional<tb::shell::TrayConfig> tray;
  // Empty means the tray was created; a text is the failure that createTray reports.
  std::optional<std::string> trayError;
  std::vector<tb::shell::SaveDialogRequest> dialogs;
  SaveDialogResult dialogAnswer;
  std::uint64_t keysToPage = 0;
  std::function<void()> whileRunning;  // what the page does once runUntil runs the loop
  std::vector<std::string> calls;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// Gives each test a fresh app over its own FakeShell and an empty directory for the window state.
// Nothing starts by itself: a test calls onStartup when it needs a window, and posted tasks run
// only while the test pumps.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tb-app-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    auto fake = std::make_unique<FakeShell>();
    // The pointer has to be taken before ownership moves into the app; from then on it only
    // borrows the shell.
    shell_ = fake.get();
    tb::app::AppSettings settings;
    settings.assets = &tb::generated::assetTable();
    settings.contentSecurityPolicy = "default-src 'self'";
    settings.quitScript = "QUIT";
    settings.windowStatePath = (dir_ / ".window-state.json").string();
    settings.startPath = "/index.html";
    settings.installedPath = "/opt/tamblor/tamblor";
    // Short enough for tests to sit through; the waits meant to outlast it are 250 ms and 400 ms.
    settings.quitFallback = 200ms;
    app_ = std::make_shared<tb::app::App>(std::move(fake), std::move(settings));
  }
  // The predicate never holds, so the pump lasts its full 250 ms, longer than the 200 ms
  // quitFallback, and tasks posted in that time still run against a living app.
  void TearDown() override {
    // Let every thread the app started finish before its shell goes away.
    shell_->pump([] { return false; }, 250ms);
    fs::remove_all(dir_);
  }

  // Sends a command as the page would and runs posted tasks until the answer is there, whichever
  // thread gives it. The promise is shared so that the callback can be copied and can outlive this
  // frame. It must be called once only, as a second set_value throws.
  Response call(CommandCall c) {
    auto answer = std::make_shared<std::promise<Response>>();
    auto future = answer->get_future();
    app_->onCommand(std::move(c), [answer](Response r) { answer->set_value(std::move(r)); });
    EXPECT_TRUE(shell_->pump([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
  }

  fs::path dir_;
  FakeShell* shell_ = nullptr;
  std::shared_ptr<tb::app::App> app_;
};

TEST_F(AppTest, StartsWithTrayAndTheConfiguredWindow) {
  app_->onStartup();
  ASSERT_TRUE(shell_->tray);
  EXPECT_EQ(shell_->tray->id, "main");
  EXPECT_EQ(shell_->tray->tooltip, "Tamblor");
  ASSERT_EQ(shell_->tray->items.size(), 2u);
  EXPECT_EQ(shell_->tray->items[0].id, "show");
  EXPECT_EQ(shell_->tray->items[0].text, "打开Tamblor");
  EXPECT_EQ(shell_->tray->items[1].id, "quit");
  EXPECT_EQ(shell_->tray->items[1].text, "退出");
  ASSERT_TRUE(shell_->window);
  EXPECT_EQ(shell_->window->label, "main");
  EXPECT_EQ(shell_->window->width, 1180);
  EXPECT_EQ(shell_->window->height, 780);
  EXPECT_EQ(shell_->window->minWidth, 380);
  EXPECT_EQ(shell_->window->minHeight, 520);
  // The directory is new and holds no state file, so there is no earlier geometry to restore.
  EXPECT_FALSE(shell_->window->restore);
}

// The failure has to be set before onStartup, which is when the tray is created.
TEST_F(AppTest, ATrayFailureStillOpensTheWindow) {
  shell_->trayError = "没有状态栏";
  app_->onStartup();
  EXPECT_TRUE(shell_->window);
}

// Six events follow the start-up but only four leave a record: one hide and three shows. The
// unknown menu item must add nothing, which comparing the whole list proves.
TEST_F(AppTest, CloseHidesAndEveryWayBackShows) {
  app_->onStartup();
  app_->onCloseRequested();
  app_->onMenuItem("show");
  app_->onSecondStart();
  app_->onTrayActivate();
  app_->onMenuItem("no-such-item");
  EXPECT_EQ(shell_->calls, (std::vector<std::string>{"create", "hide", "show", "show", "show"}));
}

// onStartup is left out on purpose: with no window there is no page to run the quit script, so the
// exit is immediate and is the only call.
TEST_F(AppTest, WithoutAWindowQuittingEndsAtOnce) {
  app_->onExitRequested();
  EXPECT_EQ(shell_->calls, std::vector<std::string>{"exit:0"});
}

TEST_F(AppTest, QuitRunsTheScriptOnceAndQuitNowEnds) {
  app_->onStartup();
  app_->onMenuItem("quit");
  app_->onExitRequested();  // a second request while the page is storing
  // Both requests share one run of the script, and neither may exit before the page answers with
  // quit_now.
  EXPECT_EQ(shell_->count("script:QUIT"), 1);
  EXPECT_EQ(shell_->count("exit:"), 0);
  EXPECT_EQ(call({"quit_now", {}, {}}).status, 200);
  // The exit may come from a task posted after the answer, so the queue is run until it shows up.
  ASSERT_TRUE(shell_->pump([&] { return shell_->count("exit:0") == 1; }));
  // The fallback finds the flag already set and adds nothing.
  shell_->pump([] { return false; }, 400ms);
  EXPECT_EQ(shell_->count("exit:"), 1);
  // The state was written on the way out.
  EXPECT_TRUE(tb::app::loadWindowState((dir_ / ".window-state.json").string(), "main"));
}

TEST_F(AppTest, TheQuitScriptWaitsForTheKeysTypedBeforeIt) {
  app_->onStartup();
  shell_->keysToPage = 7;
  app_->onExitRequested();
  // Queued input is handed over first, then the page is told how many keys to wait for.
  EXPECT_EQ(std::vector<std::string>(shell_->calls.end() - 2, shell_->calls.end()),
            (std::vector<std::string>{"settle", "script:QUIT(7)"}));
}

TEST_F(AppTest, ALoopEndedFromOutsideStillLetsThePageStore) {
  app_->onStartup();
  // The session manager ended the loop: the page gets its chance before the state is written.
  shell_->whileRunning = [this] { app_->onCommand({"quit_now", {}, {}}, [](Response) {}); };
  // Returns only once runUntil does. The page's quit_now is sent from inside that call through
  // whileRunning, so it has to be set beforehand.
  app_->onShutdown();
  EXPECT_EQ(shell_->count("script:QUIT"), 1);
  EXPECT_EQ(shell_->count("run-until"), 1);
  EXPECT_EQ(shell_->count("exit:0"), 1);
  EXPECT_TRUE(tb::app::loadWindowState((dir_ / ".window-state.json").string(), "main"));
  // After an ordinary quit, the end of the loop runs nothing more.
  shell_->calls.clear();
  app_->onShutdown();
  EXPECT_EQ(shell_->calls, std::vector<std::string>{});
}

// With whileRunning unset nobody sends quit_now, so the pump inside runUntil can end early only
// through the 200 ms fallback.
TEST_F(AppTest, ALoopEndedFromOutsideWithAFrozenPageEndsByTheFallback) {
  app_->onStartup();
  app_->onShutdown();
  EXPECT_EQ(shell_->count("script:QUIT"), 1);
  EXPECT_EQ(shell_->count("exit:0"), 1);
}

TEST_F(AppTest, APageThatNeverAnswersIsEndedByTheFallback) {
  app_->onStartup();
  app_->onMenuItem("quit");
  // The pump's ten-second limit leaves ample room for the 200 ms fallback to be the one that
  // exits.
  ASSERT_TRUE(shell_->pump([&] { return shell_->count("exit:0") == 1; }));
  EXPECT_EQ(shell_->count("script:QUIT"), 1);
}

TEST_F(AppTest, ARestartIsNotHeldBackAndAFailedOneKeepsRunning) {
  app_->onStartup();
  // No page answers the quit script here, yet the restart is still reached. The text returned by
  // FakeShell::restart comes back to the caller as a JSON string with status 400.
  const Response r = call({"process.relaunch", {}, {}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "\"重启失败：测试\"");
  EXPECT_EQ(shell_->count("script:QUIT"), 1);
  EXPECT_EQ(shell_->count("restart:/opt/tamblor/tamblor"), 1);
  EXPECT_EQ(shell_->count("exit:"), 0);
  // Still running, the next quit goes through the whole protocol again.
  app_->onMenuItem("quit");
  // A second run of the script shows that the failed restart did not leave the app marked as
  // quitting; otherwise this request would be swallowed like a repeated one.
  EXPECT_EQ(shell_->count("script:QUIT"), 2);
  EXPECT_EQ(shell_->count("exit:"), 0);
}

TEST_F(AppTest, CommandsAnswerWithResultsOrErrorTexts) {
  struct Case {
    CommandCall call;
    int status;
    std::string body;
  };
  // Bodies are JSON, so error texts carry their own quotes and success without a value is null.
  // The first raw string needs the delimiter j because its content contains a parenthesis followed
  // by a quote, which would end a plain one.
  const Case cases[] = {
      {{"open_external", R"j({"url":"javascript:alert(1)"})j", {}}, 400, "\"不支持的链接\""},
      {{"open_external", R"({"url":42})", {}}, 400, "\"不支持的链接\""},
      {{"open_external", "not json", {}}, 400, "\"不支持的链接\""},
      {{"open_external", R"({"url":"MAILTO:a@b"})", {}}, 200, "null"},
      {{"no_such_command", {}, {}}, 400, "\"未知的命令\""},
      {{"updater.check", {}, {}}, 400, "\"此版本不支持自动更新\""},
      {{"updater.install", {}, {}}, 400, "\"此版本不支持自动更新\""},
  };
  for (const auto& c : cases) {
    const Response r = call(c.call);
    EXPECT_EQ(r.status, c.status) << c.call.command << " " << c.call.body;
    EXPECT_EQ(r.body, c.body) << c.call.command << " " << c.call.body;
  }
  // Only the accepted link reached the shell, with its letter case untouched. There is no "create"
  // because the app was never started.
  EXPECT_EQ(shell_->calls, std::vector<std::string>{"open:MAILTO:a@b"});
}

TEST_F(AppTest, SaveFileProposesTheNameAndReportsTheOutcome) {
  app_->onStartup();
  // The page sends the name percent-encoded, as header values are poor carriers of non-ASCII text;
  // %E5%AF%BC%E5%87%BA is 导出.
  const CommandCall save{"save_file", "导出的字节", {{"x-file-name", "%E5%AF%BC%E5%87%BA.zip"}}};
  // A default answer stands for a dialog closed without a choice, which is reported as false and
  // not as an error.
  shell_->dialogAnswer = {};
  EXPECT_EQ(call(save).body, "false");
  ASSERT_EQ(shell_->dialogs.size(), 1u);
  EXPECT_EQ(shell_->dialogs[0].suggestedName, "导出.zip");
  EXPECT_EQ(shell_->dialogs[0].filterExtension, "zip");

  const fs::path target = dir_ / "导出.zip";
  // A chosen path is written for real, so the bytes can be read back from disk.
  shell_->dialogAnswer = {SaveDialogResult::Kind::Chosen, target.string(), {}};
  EXPECT_EQ(call(save).body, "true");
  EXPECT_EQ(tb::testing::readFile(target), "导出的字节");

  shell_->dialogAnswer = {SaveDialogResult::Kind::NotAPath, {}, "所选位置不是文件路径"};
  EXPECT_EQ(call(save).body, "\"所选位置不是文件路径\"");

  // The parent directory does not exist, so the write itself fails. Only the prefix is compared,
  // since the rest of the message may depend on the system.
  shell_->dialogAnswer = {SaveDialogResult::Kind::Chosen, (dir_ / "missing" / "x").string(), {}};
  const Response failed = call(save);
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body.rfind("\"保存失败：", 0), 0u) << failed.body;

  shell_->dialogAnswer = {};
  // Without the header the dialog still opens, with the default name.
  EXPECT_EQ(call({"save_file", "x", {}}).body, "false");
  EXPECT_EQ(shell_->dialogs.back().suggestedName, "笔记.md");
}

TEST_F(AppTest, AssetsCarryThePolicyAndUnknownPathsAreNotFound) {
  const Response page = app_->onAsset("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  bool policy = false;
  // Headers may come in any order and number, so one exact match anywhere is enough.
  for (const auto& [name, value] : page.headers) {
    policy |= name == "Content-Security-Policy" && value == "default-src 'self'";
  }
  EXPECT_TRUE(policy);
  EXPECT_EQ(app_->onAsset("/nothing-here.js").status, 404);
}

}  // namespace
