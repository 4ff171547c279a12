// The Linux backend of the shell: GTK 3 window, WebKitGTK web view, an Ayatana indicator for the
// tray, GApplication for the single instance. Internal to the shell; the host sees only Shell.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tb::shell::gtk {

std::unique_ptr<Shell> createGtkShell(const ShellConfig& config);

}  // namespace tb::shell::gtk
