/*
 * Holds the chosen colour theme key and its chart colours. The choice is read from storage at
 * construction and written back on every change.
 */
#include "ui/theme/ThemeState.h"

#include "storage/KeyValueStorage.h"
#include "ui/theme/Themes.h"

namespace ui {

namespace {
const QString kDefaultKey = QStringLiteral("default");
}

ThemeState& useTheme()
{
    return core::CurrentInstance<ThemeState>::get("useTheme must be used within ThemeProvider");
}

ThemeState::ThemeState(storage::KeyValueStorage* storage, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_key(kDefaultKey)
{
    if (m_storage) {
        const auto stored = m_storage->read(QString::fromLatin1(kThemeKey));
        // All three must hold: the read succeeded, a value was stored, and the value names a known
        // theme.
        if (stored && stored.value() && findColorTheme(*stored.value())) {
            m_key = *stored.value();
        }
    }
    m_colors = chartColorsOf(m_key);
}

void ThemeState::setColorTheme(const QString& key)
{
    m_key = findColorTheme(key) ? key : kDefaultKey;
    m_colors = chartColorsOf(m_key);
    if (m_storage) {
        // A failed write only warns: the new theme still applies, and the signal is still emitted.
        if (const core::Status s = m_storage->write(QString::fromLatin1(kThemeKey), m_key); !s) {
            qWarning("theme: cannot store the colour theme: %s", qPrintable(s.error()));
        }
    }
    emit colorThemeChanged();
}

} // namespace ui
