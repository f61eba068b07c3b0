#include "host/Identity.h"

#include <QCoreApplication>

namespace host {

QString productName()
{
    return QString::fromLatin1(kProductName);
}

QString version()
{
    return QString::fromLatin1(kVersion);
}

void applyIdentity(QCoreApplication& app)
{
    Q_UNUSED(app);
    QCoreApplication::setApplicationName(productName());
    QCoreApplication::setApplicationVersion(version());
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(kOrganizationDomain));
    // Left empty so the data directory is <data home>/Tarnwick rather than <data home>/<org>/Tarnwick.
    QCoreApplication::setOrganizationName(QString());
}

} // namespace host
