#pragma once

#include <QObject>
#include <QStringList>

namespace ui {

// The current location of the interface and the history of where it has been.
class Navigation final : public QObject
{
    Q_OBJECT
public:
    explicit Navigation(const QString& location = QStringLiteral("/"), QObject* parent = nullptr);

    const QString& location() const { return m_history.back(); }
    const QStringList& history() const { return m_history; }
    void navigate(const QString& location);
    // Returns to the previous location; false when there is none.
    bool back();

signals:
    void locationChanged(const QString& location);

private:
    QStringList m_history;
};

} // namespace ui
