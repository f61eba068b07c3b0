#pragma once

#include "analysis/DuplicateVerdicts.h"

#include <QFrame>
#include <QList>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui {

// The lines an import left out as already in the list: a table of date, description, amount, the
// reason and the line it matched, with "Import anyway" on each row. Folded under its heading
// ("12 lines already in your list") unless told to start open. Rows are made when the section is
// opened, a hundred at a time: a statement imported twice can leave thousands of lines out.
class DuplicateSection final : public QFrame
{
    Q_OBJECT
public:
    explicit DuplicateSection(QWidget* parent = nullptr);

    // Rebuilds the rows; the fold stays as it is.
    void setLines(const QList<analysis::LeftOutLine>& lines);
    const QList<analysis::LeftOutLine>& lines() const { return m_lines; }
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // Hides the heading: the page has its own way in ("Show the lines").
    void setHeadingVisible(bool visible);
    // The rows made so far.
    qsizetype shownRows() const { return m_shown; }

signals:
    void importAnyway(const QString& lineId);
    // The matching line of the list was asked for.
    void showMatch(const analysis::LeftOutLine& line);

private:
    void rebuild();
    void addRows(qsizetype count);

    QList<analysis::LeftOutLine> m_lines;
    bool m_open = false;
    QPushButton* m_toggle = nullptr;
    QWidget* m_table = nullptr;
    QVBoxLayout* m_tableLayout = nullptr;
    QPushButton* m_more = nullptr;
    qsizetype m_shown = 0;
    bool m_built = false;
};

// Shows the line of the list a left-out line matched, with its fields.
void showMatchingLine(const analysis::LeftOutLine& line, QWidget* parent);

} // namespace ui
