#pragma once

// Exit codes of the helper program "portrika-metafile", which renders one
// EMF or WMF file and writes it as PNG to stdout. Kept free of other
// includes: the helper is built without the core library.
namespace MetafileHelperExit {
inline constexpr int Ok = 0;
inline constexpr int Usage = 1;
inline constexpr int Unsupported = 2;
inline constexpr int Damaged = 3;
inline constexpr int TooLarge = 4;
inline constexpr int Empty = 5; // a metafile that draws nothing
} // namespace MetafileHelperExit
