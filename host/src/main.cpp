// The desktop host's entry: gathers the build's configuration, the compiled-in interface and the
// platform shell, and runs the application.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/test_hooks.hpp"
#include "app/window_state.hpp"
#include "assets/csp.hpp"
#include "assets/generated.hpp"
#include "updater/manifest.hpp"

namespace {

// The program file itself, resolved once at start so that an update replaces what is running.
std::string installedProgram() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed lookup gives an empty path instead of an exception. The host still starts, but
  // updaterSettings then returns nothing.
  return ec ? std::string() : path.string();
}

// Yields settings only when the endpoint, the public key and the program path are all non-empty;
// otherwise the application gets nullopt for its updater.
std::optional<tb::updater::UpdaterSettings> updaterSettings(const std::string& program) {
  tb::updater::UpdaterSettings s;
  s.endpoint = tb::app::kUpdateEndpoint;
  s.publicKey = tb::app::kUpdatePublicKey;
#ifdef TB_TEST_HOOKS
  namespace th = tb::app::testhooks;
  // The overrides come before the emptiness check, so a test build with no built-in endpoint or
  // key can still get an updater from the environment.
  s.endpoint = th::env("TB_TEST_UPDATE_ENDPOINT").value_or(s.endpoint);
  s.publicKey = th::env("TB_TEST_UPDATE_PUBKEY").value_or(s.publicKey);
  s.caFile = th::env("TB_TEST_UPDATE_CA_FILE").value_or("");
#endif
  if (s.endpoint.empty() || s.publicKey.empty() || program.empty()) return std::nullopt;
  s.installedPath = program;
  s.currentVersion = tb::app::kVersion;
  s.target = tb::updater::currentTarget();
  return s;
}

int run() {
  using namespace tb;
  const std::string program = installedProgram();
  app::AppSettings settings;
  settings.assets = &generated::assetTable();
  settings.contentSecurityPolicy = assets::contentSecurityPolicy(generated::scriptHashes());
  settings.quitScript = generated::quitScript();
  settings.trayIcon = generated::trayIconPng();
  settings.windowStatePath = app::windowStatePath(app::kApplicationId);
  settings.startPath = app::kStartPath;
  settings.installedPath = program;
  settings.updater = updaterSettings(program);
#ifdef TB_TEST_HOOKS
  // Has to follow the plain assignment of startPath, which serves as the fallback when the hook
  // returns no value.
  settings.startPath = app::testhooks::env("TB_TEST_PAGE").value_or(settings.startPath);
#endif
  shell::ShellConfig shellConfig{std::string(app::kApplicationId),
                                 std::string(generated::bridgeScript())};
  auto application =
      std::make_shared<app::App>(shell::createPlatformShell(shellConfig), std::move(settings));
  return application->run();
}

}  // namespace

int main() {
  // A C program starts in the "C" locale; adopting the user's first lets later strerror texts
  // follow their language.
  std::setlocale(LC_ALL, "");
  try {
    return run();
  } catch (const std::exception& e) {
    // The precision argument must be an int, hence the cast; it bounds the read, so the text needs
    // no terminating null.
    std::fprintf(stderr, "%.*s：%s\n", static_cast<int>(tb::app::kStartFailed.size()),
                 tb::app::kStartFailed.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(tb::app::kStartFailed.size()),
                 tb::app::kStartFailed.data());
  }
  // Reached only after a caught exception, since a normal run returns its own status from inside
  // the try block.
  return 1;
}
