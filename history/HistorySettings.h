#pragma once

#include <QByteArray>
#include <QString>

class ProfileFile;

// [History] in Config.ini: where the file is (Path=, the user's state folder when missing, off
// when empty, a relative path from Config.ini's folder) and how many days it keeps (Days=).
struct HistorySettings
{
    static constexpr int kDefaultDays = 400;
    // At least the minute rows' days, at most a century.
    static constexpr int kMinDays = 31;
    static constexpr int kMaxDays = 36500;

    QByteArray path; // empty: history off
    int days = kDefaultDays;
    // Why history is off when Config.ini did not turn it off (no folder to keep it in); empty
    // otherwise. The log says it once.
    QString offReason;
};

HistorySettings readHistorySettings(const ProfileFile &ini);

// $XDG_STATE_HOME/corvane/history.sqlite, or ~/.local/state/corvane/history.sqlite when it is
// not set to an absolute path; empty without a home.
QByteArray defaultHistoryPath();
