// The host's fixed configuration: identity, window, tray and quit timing. Build settings (update
// endpoint and key) arrive as compile definitions from CMake and are read only here.
#pragma once

#include <chrono>
#include <string_view>

namespace tb::app {

inline constexpr std::string_view kProductName = "Tamblor";
inline constexpr std::string_view kVersion = TB_VERSION;
inline constexpr std::string_view kApplicationId = "app.tamblor.Tamblor";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Tamblor";
inline constexpr std::string_view kStartPath = "/index.html";
inline constexpr int kWindowWidth = 1180;
inline constexpr int kWindowHeight = 780;
inline constexpr int kWindowMinWidth = 380;
inline constexpr int kWindowMinHeight = 520;
inline constexpr std::string_view kWindowStateFile = ".window-state.json";

inline constexpr std::string_view kTrayId = "main";
inline constexpr std::string_view kTrayTooltip = "Tamblor";
inline constexpr std::string_view kMenuShow = "show";
inline constexpr std::string_view kMenuShowText = "打开Tamblor";
inline constexpr std::string_view kMenuQuit = "quit";
inline constexpr std::string_view kMenuQuitText = "退出";

// How long a page may take to store its text after the quit script started.
inline constexpr std::chrono::seconds kQuitFallback{3};

inline constexpr std::string_view kStartFailed = "Tamblor启动失败";
inline constexpr std::string_view kTrayFailed = "托盘图标创建失败：";

// Where updates come from; empty settings leave the updater out of the build's bridge.
inline constexpr std::string_view kUpdateEndpoint = TB_UPDATE_ENDPOINT;
inline constexpr std::string_view kUpdatePublicKey = TB_UPDATE_PUBKEY;

}  // namespace tb::app
