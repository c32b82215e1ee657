#pragma once

/** Files embedded in the program at build time. */
namespace Resources
{
/** "cog.svg": the 48 by 48 settings icon, drawn in black. */
extern const unsigned char cogSvg[];
extern const int cogSvgSize;
} // namespace Resources
