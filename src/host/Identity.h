#pragma once

#include <QString>

class QCoreApplication;

namespace host {

inline constexpr auto kProductName = "Tarnwick";
inline constexpr auto kVersion = "1.1.0";
// Names the application data directory, under which the backups lie.
inline constexpr auto kApplicationId = "app.tarnwick.Tarnwick";
inline constexpr auto kOrganizationDomain = "tarnwick.app";

QString productName();
QString version();

// Gives the process its name, version and organisation, which fix the data directory.
void applyIdentity(QCoreApplication& app);

} // namespace host
