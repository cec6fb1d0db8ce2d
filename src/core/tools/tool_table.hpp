// The built-in tools: the list start-up hands to the job engine.
#pragma once

#include "core/jobs/tool_entry.hpp"

namespace corvanthel::tools {

jobs::ToolList tool_table();

}  // namespace corvanthel::tools
