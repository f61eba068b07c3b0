#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

// A dialog in the interface's look: a bold title, an optional muted description, a body for the
// caller's controls and a row of buttons at the bottom right. It deletes itself when closed; open it
// with open() so that nothing blocks and tests can answer it.
class StyledDialog : public QDialog
{
    Q_OBJECT
public:
    StyledDialog(const QString& title, const QString& description, QWidget* parent);

    QVBoxLayout* body() const { return m_body; }
    QLabel* descriptionLabel() const { return m_description; }
    // Appends a button to the bottom row; `variant` is the app style's button variant (or
    // "destructive").
    QPushButton* addButton(const QString& text, const QString& objectName, const QString& variant = {});

    // A small rounded label in the muted colours, e.g. "3 txns".
    static QLabel* badge(const QString& text, QWidget* parent, bool outlined = false);
    // A caption above a control, e.g. "Keep as:".
    static QLabel* fieldLabel(const QString& text, QWidget* parent);

private:
    QLabel* m_description = nullptr;
    QVBoxLayout* m_body = nullptr;
    QHBoxLayout* m_buttons = nullptr;
};

} // namespace ui
