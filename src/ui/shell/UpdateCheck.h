#pragma once

#include "core/Result.h"

#include <QString>

#include <functional>

namespace host {
class Updater;
}

namespace ui {

class Notifications;

// Downloads, verifies and installs the update found, then restarts into it; `done` hears only of
// a failure (on success the process ends). Empty when this copy cannot install updates itself.
using InstallOperation = std::function<void(std::function<void(core::Status)> done)>;
using UpdateAvailableCallback =
    std::function<void(const QString& version, const QString& notes, InstallOperation install)>;

struct CheckForUpdatesOptions
{
    bool silent = false;
    std::function<void()> onUpToDate;
    // Hears a failed check (or a callback that threw) unless `silent` is set.
    std::function<void(const QString& error)> onError;
};

// Asks the host's updater for a newer release and reports the outcome through the callbacks.
void checkForUpdates(host::Updater& updater, UpdateAvailableCallback onAvailable, CheckForUpdatesOptions options = {});

// "Check for Updates": the same check, every outcome reported as a notification.
void runCheckForUpdates(host::Updater& updater, Notifications& notifications);

inline constexpr auto kUpdateFailedText = "Update failed. Please try again.";

// "Update failed. Please try again." with the reason the install gave under it, so a refused
// package does not read as a passing glitch.
void showUpdateFailed(Notifications& notifications, const core::Status& status);
inline constexpr auto kUpToDateText = "You\u2019re on the latest version.";
inline constexpr auto kCheckFailedText = "Could not check for updates.";

} // namespace ui
