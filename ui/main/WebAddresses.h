#pragma once
// The two web addresses the program opens. Fixed here, never read from a
// setting, and always handed to QDesktopServices::openUrl, never to a shell.
namespace oi {

inline constexpr char kHomePageAddress[] = "https://www.ondrelimage.com/";
inline constexpr char kOnlineHelpAddress[] = "https://www.ondrelimage.com/help/";

} // namespace oi
