/*
 * Keeps locations as a stack whose last entry is current; an empty location becomes "/", and back
 * never removes the first entry, so location() always has one.
 */
#include "ui/shell/Navigation.h"

namespace ui {

Navigation::Navigation(const QString& location, QObject* parent)
    : QObject(parent)
    , m_history{location.isEmpty() ? QStringLiteral("/") : location}
{
}

void Navigation::navigate(const QString& location)
{
    m_history.append(location.isEmpty() ? QStringLiteral("/") : location);
    emit locationChanged(m_history.back());
}

bool Navigation::back()
{
    // With one entry left there is nowhere to go back to.
    if (m_history.size() < 2) {
        return false;
    }
    m_history.removeLast();
    emit locationChanged(m_history.back());
    return true;
}

} // namespace ui
