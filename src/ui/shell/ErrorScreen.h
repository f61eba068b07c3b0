#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace ui {

// What the window shows after building or refreshing a screen failed.
class ErrorScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorScreen(QWidget* parent = nullptr);
    void setDetails(const QString& details);
    QString details() const;

signals:
    void reloadRequested();

private:
    QPlainTextEdit* m_details;
};

} // namespace ui
