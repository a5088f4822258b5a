#pragma once

#include <QByteArray>
#include <QString>

// The update information file "/info/pkx.info": INI text, section "PKX 6.5"
// with "Build" (integer, default 0) and "Url" (default empty); names are
// compared ignoring case, everything else is ignored.
struct UpdateInfo
{
    int build = 0;
    QString url;
};

// Reads the file's bytes; anything that is no such file (a web page, binary
// junk) gives build 0 and no address.
[[nodiscard]] UpdateInfo parseUpdateInfo(const QByteArray &bytes);

// Only a higher build is newer: the running build and anything below it are
// never offered (no downgrade).
[[nodiscard]] constexpr bool isNewerBuild(int build, int runningBuild)
{
    return build > runningBuild;
}
