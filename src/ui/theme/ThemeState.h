#pragma once

#include "core/CurrentInstance.h"

#include <QColor>
#include <QList>
#include <QObject>

namespace storage {
class KeyValueStorage;
}

namespace ui {

inline constexpr auto kThemeKey = "transaction-analyzer-theme";

// The current colour theme, which sets the colours of charts and category marks.
class ThemeState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeState)
public:
    // Reads the stored choice; anything but a known key, or storage that cannot be read, gives
    // "default". Writes nothing. Without storage the choice lasts for the run only.
    explicit ThemeState(storage::KeyValueStorage* storage, QObject* parent = nullptr);

    const QString& colorTheme() const { return m_key; }
    const QList<QColor>& chartColors() const { return m_colors; }
    // Makes `key` current (or "default" when it is unknown) and stores the result.
    void setColorTheme(const QString& key);

signals:
    void colorThemeChanged();

private:
    storage::KeyValueStorage* m_storage;
    QString m_key;
    QList<QColor> m_colors;
};

using ThemeProvider = core::CurrentInstance<ThemeState>::Scope;

// The theme state the shell has put in place; throws std::logic_error when there is none.
ThemeState& useTheme();

} // namespace ui
