#pragma once

#include "categorization/Compaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace categorization {

// The state of the "Compact Similar Descriptions" dialog for one category, and its rules: the
// detected and hand-made groups, the descriptions ticked for a new group (in tick order) and the
// name field that follows the suggested name. The dialog draws it and forwards the user's actions.
class CompactionSession final
{
public:
    // Nothing when the category has no group to propose and fewer than two distinct descriptions
    // (the caller then shows kNothingToCompact).
    static std::optional<CompactionSession> open(const QString& category, const DescriptionCounts& descriptions);

    const QString& category() const { return m_category; }
    const QList<CompactGroup>& groups() const { return m_groups; }
    const QStringList& ticked() const { return m_ticked; }
    const QString& nameField() const { return m_nameField; }

    void setGroupSelected(qsizetype group, bool selected);
    void setCanonicalName(qsizetype group, const QString& name);
    // Hand-made groups only; their descriptions return to the ungrouped list.
    void removeGroup(qsizetype group);

    // Descriptions of the category in no group, by count descending.
    DescriptionCounts ungrouped() const;
    // Shown when at least two descriptions are ungrouped.
    bool showsManualSection() const { return ungrouped().size() >= 2; }
    // "Or group manually" when groups exist, else "Select descriptions to group".
    QString manualSectionCaption() const;
    // The lower-cased first three characters of the name field's first word.
    QString filterText() const;
    // The ungrouped descriptions that are ticked or start with the filter text.
    DescriptionCounts visible() const;
    // Checked when every visible description is ticked, partly when some are.
    Qt::CheckState selectAllState() const;
    QString suggestedName() const;

    void setTicked(const QString& description, bool ticked);
    void toggleSelectAll();
    void setNameField(const QString& text) { m_nameField = text; }
    bool canAddGroup() const;
    // Appends a hand-made group of the ticked descriptions; empties the ticks and the name field.
    bool addGroup(qint64 nowMs);

    bool canCompact() const { return !chosenGroups(m_groups).isEmpty(); }
    // The rewrite of the committed list; nothing when no group is chosen.
    std::optional<CompactionResult> compact(const core::TransactionList& transactions) const
    {
        return compactDescriptions(transactions, m_category, m_groups);
    }

private:
    CompactionSession(QString category, DescriptionCounts descriptions, QList<CompactGroup> groups);
    // Applies a change of the tick set to the name field: a new non-empty suggestion fills an empty
    // field, and no ticks empty it.
    void ticksChanged();

    QString m_category;
    DescriptionCounts m_descriptions;
    QList<CompactGroup> m_groups;
    QStringList m_ticked;
    QString m_nameField;
    QString m_lastSuggestion;
};

} // namespace categorization
