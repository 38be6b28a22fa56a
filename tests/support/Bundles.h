#pragma once

// Paths of the built bundles and the host tool, passed in by the build.
namespace ambrelo::test
{
inline constexpr const char* kickBundle = AMBRELO_BUNDLE_KICK;
inline constexpr const char* hostTool = AMBRELO_HOST_TOOL;
} // namespace ambrelo::test
