// The window shell: one GTK window with one WebKit view showing the built-in page.
#pragma once

#include <memory>

#include "shell/startup.hpp"

namespace corvanthel::shell {

// The ShellBuilder that start-up drives in the real program.
std::unique_ptr<ShellBuilder> make_gtk_shell_builder();

}  // namespace corvanthel::shell
