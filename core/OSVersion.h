#pragma once
#include <QString>

// The system version for the start-up log: kernel version and, in
// parentheses, the operating system's product name ("6.1.0-18-amd64 (Debian
// GNU/Linux 12 (bookworm))"). Empty when the system does not tell.
QString GetOSVersionString();
