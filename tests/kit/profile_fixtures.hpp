// A platform profile shaped like a Windows build's, for the tests of the profile-driven
// pieces the Linux profile leaves unused: two catalog key pairs, an executable suffix,
// alternate program files, a proof file other than the program, browser folders under
// LOCALAPPDATA and USERPROFILE, no providers.
#pragma once

#include "core/platform/platform_profile.hpp"

namespace corvanthel::testing {

const platform::PlatformProfile& windows_shaped_profile();

}  // namespace corvanthel::testing
