/*
 * Keeps the working state of the compaction dialog for one category: the proposed and hand-made
 * groups, the ticked descriptions in tick order, and the name field. open() seeds the groups with
 * detectCompactGroups. ungrouped() and visible() derive the list the user ticks from; visible()
 * narrows it by a filter taken from the name field. Each change to the ticks runs ticksChanged(),
 * which may fill the name field from suggestedName(). addGroup() turns the ticks into a manual
 * group, and compact() hands every group to compactDescriptions.
 */
#include "categorization/CompactionSession.h"

#include "categorization/JsText.h"

#include <QSet>

#include <algorithm>

namespace categorization {

std::optional<CompactionSession> CompactionSession::open(const QString& category, const DescriptionCounts& descriptions)
{
    QList<CompactGroup> groups = detectCompactGroups(descriptions);
    // With one distinct description and no proposed group there is nothing to offer, and the
    // caller shows kNothingToCompact instead.
    if (groups.isEmpty() && descriptions.size() < 2) {
        return std::nullopt;
    }
    return CompactionSession(category, descriptions, std::move(groups));
}

CompactionSession::CompactionSession(QString category, DescriptionCounts descriptions, QList<CompactGroup> groups)
    : m_category(std::move(category))
    , m_descriptions(std::move(descriptions))
    , m_groups(std::move(groups))
{
}

void CompactionSession::setGroupSelected(qsizetype group, bool selected)
{
    // Out-of-range indexes are ignored, here and in the two methods below.
    if (group >= 0 && group < m_groups.size()) {
        m_groups[group].selected = selected;
    }
}

void CompactionSession::setCanonicalName(qsizetype group, const QString& name)
{
    if (group >= 0 && group < m_groups.size()) {
        m_groups[group].canonicalName = name;
    }
}

void CompactionSession::removeGroup(qsizetype group)
{
    // Detected groups cannot be removed, only deselected.
    if (group >= 0 && group < m_groups.size() && m_groups[group].isManual()) {
        m_groups.removeAt(group);
    }
}

DescriptionCounts CompactionSession::ungrouped() const
{
    // Membership is by exact text, so a description that differs only in case from a grouped
    // variant stays in the ungrouped list.
    QSet<QString> grouped;
    for (const CompactGroup& group : m_groups) {
        for (const DescriptionCount& variant : group.variants) {
            grouped.insert(variant.description);
        }
    }
    DescriptionCounts rest;
    for (const DescriptionCount& d : m_descriptions) {
        if (!grouped.contains(d.description)) {
            rest.append(d);
        }
    }
    return sortedByCount(std::move(rest));
}

QString CompactionSession::manualSectionCaption() const
{
    return m_groups.isEmpty() ? QStringLiteral("Select descriptions to group") : QStringLiteral("Or group manually");
}

QString CompactionSession::filterText() const
{
    const QString name = jsTrimmed(m_nameField);
    qsizetype wordEnd = 0;
    while (wordEnd < name.size() && !isJsWhiteSpace(name.at(wordEnd).unicode())) {
        ++wordEnd;
    }
    // " Coffee Shop" gives "cof", and "AB" gives "ab". An empty or blank field gives "", which
    // turns the filter off in visible().
    return name.first(std::min<qsizetype>(wordEnd, 3)).toLower();
}

DescriptionCounts CompactionSession::visible() const
{
    const DescriptionCounts candidates = ungrouped();
    const QString filter = filterText();
    if (filter.isEmpty()) {
        return candidates;
    }
    DescriptionCounts shown;
    for (const DescriptionCount& d : candidates) {
        // Ticked descriptions stay listed even when the filter no longer matches them, so a tick
        // is never hidden while it counts.
        if (m_ticked.contains(d.description) || d.description.toLower().startsWith(filter)) {
            shown.append(d);
        }
    }
    return shown;
}

Qt::CheckState CompactionSession::selectAllState() const
{
    const DescriptionCounts shown = visible();
    const auto tickedCount = std::count_if(shown.begin(), shown.end(),
                                           [&](const DescriptionCount& d) { return m_ticked.contains(d.description); });
    if (tickedCount == 0) {
        return Qt::Unchecked;
    }
    // An empty visible list gives a count of 0 and reports Unchecked.
    return tickedCount == shown.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QString CompactionSession::suggestedName() const
{
    if (m_ticked.isEmpty()) {
        return {};
    }
    if (m_ticked.size() == 1) {
        // A single tick is suggested exactly as written, without trimming.
        return m_ticked.front();
    }
    // Characters are compared one at a time in lower case; the text comes from the first-ticked.
    const QString& first = m_ticked.front();
    qsizetype common = first.size();
    for (qsizetype k = 1; k < m_ticked.size(); ++k) {
        const QString& other = m_ticked[k];
        qsizetype i = 0;
        while (i < common && i < other.size() &&
               (first.at(i) == other.at(i) || QString(first.at(i)).toLower() == QString(other.at(i)).toLower())) {
            ++i;
        }
        // `common` only shrinks, so the result is the prefix shared by all ticked texts.
        common = i;
    }
    return jsTrimmed(QStringView(first).first(common));
}

void CompactionSession::ticksChanged()
{
    const QString suggestion = suggestedName();
    // The field is filled only when the suggestion changes. If the user clears the field and the
    // suggestion stays the same, it is not filled again.
    if (suggestion != m_lastSuggestion) {
        m_lastSuggestion = suggestion;
        // Text the user typed is never overwritten by a suggestion.
        if (!suggestion.isEmpty() && m_nameField.isEmpty()) {
            m_nameField = suggestion;
        }
    }
    if (m_ticked.isEmpty()) {
        // Clearing every tick also empties a name the user typed.
        m_nameField.clear();
    }
}

void CompactionSession::setTicked(const QString& description, bool ticked)
{
    const bool was = m_ticked.contains(description);
    // An unchanged tick state returns early, so ticksChanged() does not run.
    if (ticked == was) {
        return;
    }
    if (ticked) {
        // Appending keeps tick order, which decides where suggestedName() takes its text from.
        m_ticked.append(description);
    } else {
        m_ticked.removeAll(description);
    }
    ticksChanged();
}

void CompactionSession::toggleSelectAll()
{
    const DescriptionCounts shown = visible();
    if (shown.isEmpty()) {
        return;
    }
    // Only the visible descriptions are unticked; ticks hidden by the filter remain.
    if (selectAllState() == Qt::Checked) {
        for (const DescriptionCount& d : shown) {
            m_ticked.removeAll(d.description);
        }
    } else {
        // New ticks follow the visible order (by count) after the existing ones.
        for (const DescriptionCount& d : shown) {
            if (!m_ticked.contains(d.description)) {
                m_ticked.append(d.description);
            }
        }
    }
    ticksChanged();
}

bool CompactionSession::canAddGroup() const
{
    return m_ticked.size() >= 2 && !jsTrimmed(m_nameField).isEmpty();
}

bool CompactionSession::addGroup(qint64 nowMs)
{
    // makeManualGroup repeats the checks of canAddGroup(), so this fails exactly when that returns
    // false.
    auto group = makeManualGroup(m_ticked, m_nameField, m_descriptions, nowMs);
    if (!group) {
        return false;
    }
    m_groups.append(std::move(*group));
    m_ticked.clear();
    m_nameField.clear();
    // Forgetting the last suggestion lets the next set of ticks fill the empty name field again.
    m_lastSuggestion.clear();
    return true;
}

} // namespace categorization
