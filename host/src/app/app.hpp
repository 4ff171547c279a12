// The desktop host's behaviour over the shell: start-up, showing and hiding the window, the tray,
// the three host commands, the updater's bridge commands and the quit protocol. Platform calls go
// through shell::Shell only.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/config.hpp"
#include "assets/asset_table.hpp"
#include "shell/shell.hpp"
#include "updater/updater.hpp"

namespace tb::app {

struct AppSettings {
  const assets::Table* assets = nullptr;
  std::string contentSecurityPolicy;
  std::string quitScript;  // a function expression, called with the key presses to wait for
  std::span<const unsigned char> trayIcon;
  std::string windowStatePath;
  std::string startPath;
  std::string installedPath;
  std::optional<updater::UpdaterSettings> updater;  // absent: no updater in this build
  std::chrono::milliseconds quitFallback = kQuitFallback;
};

class App final : public shell::Handler, public std::enable_shared_from_this<App> {
 public:
  App(std::unique_ptr<shell::Shell> shell, AppSettings settings);

  int run();

  // Handler
  void onStartup() override;
  void onSecondStart() override;
  void onCloseRequested() override;
  void onTrayActivate() override;
  void onMenuItem(std::string_view id) override;
  void onExitRequested() override;
  shell::Response onAsset(std::string_view path) override;
  void onCommand(shell::CommandCall call, shell::Responder respond) override;
  void onShutdown() override;

 private:
  enum class ExitKind { Normal, Restart };

  void showWindow();
  void requestExit(ExitKind kind);
  void sendQuitScript();
  void finalExit(int code);
  void endFromWorker();
  void persistWindowState();
  shell::Response runCommand(const shell::CommandCall& call);
  shell::Response saveFile(const shell::CommandCall& call);
  shell::Response openExternal(const shell::CommandCall& call);
  shell::Response updaterCheck(const shell::CommandCall& call);
  shell::Response updaterInstall(const shell::CommandCall& call);
  shell::Response relaunch();

  std::unique_ptr<shell::Shell> shell_;
  AppSettings settings_;
  std::unique_ptr<updater::Updater> updater_;
  // Set once the page has had its chance to store its text; read and set from any thread.
  std::atomic<bool> quitting_{false};
  bool quitScriptSent_ = false;  // main thread
  bool stateSaved_ = false;      // main thread
  bool ended_ = false;           // main thread: finalExit ran
};

}  // namespace tb::app
