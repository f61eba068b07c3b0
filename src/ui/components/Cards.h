#pragma once

#include "core/Transaction.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ui {

// Small building blocks of the pages' look: texts in the card colours, line icons as labels, and the
// rounded cards everything sits on.

// A plain text label; an invalid colour means the card text colour.
QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false,
                  const QColor& color = {});
QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent);

// A one-line text cut with an ellipsis when its column is too narrow; the whole text is its tool tip.
class ElidedLabel final : public QFrame
{
    Q_OBJECT
public:
    ElidedLabel(const QString& text, QWidget* parent, int pixelSize = 14, bool bold = false, const QColor& color = {});
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

// A card with a title row (title, then an optional muted caption under it) and a body layout.
class Card final : public QFrame
{
    Q_OBJECT
public:
    Card(const QString& objectName, const QString& title, QWidget* parent);

    QVBoxLayout* body() const { return m_body; }
    // The row holding the title; pages add controls to its right end.
    QHBoxLayout* titleRow() const { return m_titleRow; }
    QLabel* titleLabel() const { return m_title; }
    void setCaption(const QString& caption);
    // A small muted text right after the title, e.g. "click to filter".
    void setTitleHint(const QString& hint);

private:
    QHBoxLayout* m_titleRow = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_body = nullptr;
};

// A statement line's description in bold with its institution under it in small muted text, each
// on one line.
QWidget* descriptionCell(const core::Transaction& t, QWidget* parent);
// Shows another line in a cell made by descriptionCell.
void setDescriptionCell(QWidget* cell, const core::Transaction& t);

// The amount colours: money going out in red, coming in in green.
QColor amountColor(double amount);
// An amount in bold, right-aligned, in its colour; showAmount puts another amount in such a label.
QLabel* amountLabel(double amount, QWidget* parent);
void showAmount(QLabel* label, double amount);

} // namespace ui
