#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace ui {

// The diagnostic log of this run, newest lines last, following as lines arrive.
class LogWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit LogWindow(QWidget* parent = nullptr);

private:
    QPlainTextEdit* m_text;
};

} // namespace ui
