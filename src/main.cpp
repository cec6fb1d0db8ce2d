// Process entry of the desktop program.
#include "shell/startup.hpp"

int main() { return corvanthel::shell::run_application(); }
