/*
 * Shows a CompactionSession as two sections: cards for the existing groups, and a manual section
 * where visible descriptions are ticked and given a canonical name to form a new group. Every user
 * edit is written to the session first. The affected section is then redrawn from the session by
 * rebuildGroups or rebuildManual, and updateButtons rechecks whether Add Group and Compact may be
 * used. A rebuilt section is replaced as one container, and the old one is retired with deferred
 * deletion, because the widget whose signal triggered the rebuild usually lives inside it.
 */
#include "ui/components/CompactionDialog.h"

#include "categorization/CategoryOperations.h"
#include "ui/components/ButtonText.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

using namespace categorization;

namespace {

// Gives the #rrggbb form for style sheets; alpha is dropped.
QString css(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Takes a container out of its layout; it may be the sender of the signal being handled.
void retire(QWidget*& widget)
{
    // Safe to call on null. It also nulls the caller's pointer, so the member never refers to a
    // widget that is waiting for deletion.
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
        widget = nullptr;
    }
}

// Appends one line to `into`: the description as plain text, so markup in it is shown literally,
// and its count badge in the muted colour. The widgets are parented to `parent`, the card.
QHBoxLayout* variantRow(const DescriptionCount& variant, QWidget* parent, QVBoxLayout* into)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* text = new QLabel(variant.description, parent);
    text->setObjectName(QStringLiteral("variantText"));
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    auto* count = new QLabel(descriptionCountBadge(variant.count), parent);
    count->setObjectName(QStringLiteral("variantCount"));
    count->setStyleSheet(QStringLiteral("color: %1;").arg(css(basePalette().mutedForeground)));
    row->addWidget(count);
    into->addLayout(row);
    return row;
}

} // namespace

CompactionDialog::CompactionDialog(CompactionSession session, QWidget* parent)
    : StyledDialog(QStringLiteral("Compact Similar Descriptions"),
                   QStringLiteral("Merge descriptions into a single canonical name. Auto-detected groups are shown "
                                  "below; you can also manually select any descriptions to group them."),
                   parent)
    , m_session(std::move(session))
    , m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    const BasePalette& p = basePalette();
    setObjectName(QStringLiteral("compactionDialog"));
    setMinimumWidth(620);
    resize(640, 640);
    // Appends to the sheet StyledDialog already set. The "selected" property picks the card style:
    // a 2 px primary border when selected, a muted background and 1 px border when not. Changing
    // that property later needs a repolish.
    setStyleSheet(
        styleSheet() +
        QStringLiteral("QFrame#groupCard { background: %1; border: 2px solid %2; border-radius: 12px; }"
                       "QFrame#groupCard[selected=\"false\"] { background: %3; border: 1px solid %4; }"
                       "QFrame#groupCard QLabel { background: transparent; }"
                       "QLineEdit:disabled { color: %5; background: %3; }"
                       "QScrollArea#compactionScroll, QWidget#compactionContent { background: %6; border: none; }")
            .arg(css(p.secondary.lighter(104)), css(p.primary), css(p.muted), css(p.border), css(p.mutedForeground),
                 css(p.card)));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("compactionScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("compactionContent"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 8, 0);
    content->setSpacing(12);
    // This layout holds only the current groups container. It sits above the rule and the manual
    // section, so a rebuilt container lands in the same place.
    m_groupsLayout = new QVBoxLayout;
    m_groupsLayout->setSpacing(0);
    content->addLayout(m_groupsLayout);

    // The divider between the groups and the manual section. rebuildManual shows it only when both
    // have something to show.
    m_rule = new QFrame(m_content);
    m_rule->setFixedHeight(1);
    m_rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(p.border)));
    content->addWidget(m_rule);

    m_manual = new QWidget(m_content);
    m_manual->setObjectName(QStringLiteral("manualSection"));
    auto* manual = new QVBoxLayout(m_manual);
    manual->setContentsMargins(0, 0, 0, 0);
    manual->setSpacing(8);
    m_manualCaption = new QLabel(m_manual);
    m_manualCaption->setObjectName(QStringLiteral("manualCaption"));
    QFont captionFont = m_manualCaption->font();
    captionFont.setWeight(QFont::DemiBold);
    m_manualCaption->setFont(captionFont);
    manual->addWidget(m_manualCaption);
    auto* nameRow = new QHBoxLayout;
    m_nameField = new QLineEdit(m_manual);
    m_nameField->setObjectName(QStringLiteral("manualName"));
    m_nameField->setPlaceholderText(QStringLiteral("Canonical name..."));
    m_nameField->setAccessibleName(QStringLiteral("Canonical name"));
    nameRow->addWidget(m_nameField, 1);
    m_addGroup = new QPushButton(QStringLiteral("Add Group"), m_manual);
    m_addGroup->setObjectName(QStringLiteral("addGroup"));
    m_addGroup->setProperty("variant", QStringLiteral("outline"));
    m_addGroup->setIcon(icon(QStringLiteral("plus"), p.foreground, 14));
    m_addGroup->setAutoDefault(false);
    nameRow->addWidget(m_addGroup);
    manual->addLayout(nameRow);
    m_selectAll = new QCheckBox(QStringLiteral("Select all"), m_manual);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    // Tristate, so a partial selection can show. The state is set from the session in
    // rebuildManual, not kept by the box itself.
    m_selectAll->setTristate(true);
    manual->addWidget(m_selectAll);
    m_listLayout = new QVBoxLayout;
    m_listLayout->setSpacing(0);
    manual->addLayout(m_listLayout);
    content->addWidget(m_manual);
    content->addStretch(1);
    scroll->setWidget(m_content);
    body()->addWidget(scroll, 1);

    auto* cancel = addButton(QStringLiteral("Cancel"), QStringLiteral("cancelButton"));
    m_compact = addButton(QStringLiteral("Compact"), QStringLiteral("compactConfirm"), QStringLiteral("primary"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    // Rechecked on click. When the session cannot compact, the button only closes the dialog.
    connect(m_compact, &QPushButton::clicked, this, [this] {
        if (m_session.canCompact()) {
            emit compactRequested();
        } else {
            close();
        }
    });
    // textEdited fires only for user edits, so the setText in syncNameField does not loop back
    // here. rebuildManual then redraws the caption, list and buttons from the session.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_session.setNameField(text);
        rebuildManual();
    });
    connect(m_nameField, &QLineEdit::returnPressed, this, &CompactionDialog::addGroup);
    connect(m_addGroup, &QPushButton::clicked, this, &CompactionDialog::addGroup);
    // clicked, unlike stateChanged, is not emitted by setCheckState, so the state that
    // rebuildManual writes back does not re-enter this handler.
    connect(m_selectAll, &QCheckBox::clicked, this, [this] {
        m_session.toggleSelectAll();
        syncNameField();
        rebuildManual();
    });

    // Builds both sections once from the session as passed in.
    rebuildGroups();
    rebuildManual();
}

void CompactionDialog::rebuildGroups()
{
    const BasePalette& p = basePalette();
    // The old container may hold the remove button whose click led here, so it is retired rather
    // than deleted at once.
    retire(m_groups);
    m_groups = new QWidget(m_content);
    m_groups->setObjectName(QStringLiteral("groups"));
    auto* layout = new QVBoxLayout(m_groups);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const auto& groups = m_session.groups();
    // The index `i` is captured by the handlers below. It stays valid because every removal
    // rebuilds all cards, and the old handlers go with the retired widgets.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const CompactGroup& group = groups[i];
        auto* card = new QFrame(m_groups);
        card->setObjectName(QStringLiteral("groupCard"));
        card->setProperty("selected", group.selected);
        card->setProperty("manual", group.isManual());
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 14, 10);
        cardLayout->setSpacing(4);
        auto* head = new QHBoxLayout;
        auto* check = new QCheckBox(card);
        check->setObjectName(QStringLiteral("groupSelected"));
        check->setChecked(group.selected);
        check->setAccessibleName(QStringLiteral("Include group"));
        head->addWidget(check);
        auto* name = new QLineEdit(group.canonicalName, card);
        name->setObjectName(QStringLiteral("canonicalName"));
        name->setAccessibleName(QStringLiteral("Canonical name"));
        name->setEnabled(group.selected);
        head->addWidget(name, 1);
        if (group.isManual()) {
            auto* remove = new QToolButton(card);
            remove->setObjectName(QStringLiteral("removeGroup"));
            remove->setIcon(icon(QStringLiteral("x"), p.foreground, 16));
            remove->setAccessibleName(QStringLiteral("Remove group"));
            remove->setToolTip(QStringLiteral("Remove group"));
            // Removing a group renumbers the ones after it, so both sections are rebuilt from the
            // session instead of dropping this one card.
            connect(remove, &QToolButton::clicked, this, [this, i] {
                m_session.removeGroup(i);
                rebuildGroups();
                rebuildManual();
            });
            head->addWidget(remove);
        }
        cardLayout->addLayout(head);
        auto* variants = new QVBoxLayout;
        variants->setContentsMargins(30, 2, 4, 0);
        variants->setSpacing(3);
        for (const DescriptionCount& variant : group.variants) {
            variantRow(variant, card, variants);
        }
        cardLayout->addLayout(variants);
        // Only the look and the input change; the card stays, so typing keeps its focus.
        connect(check, &QCheckBox::toggled, this, [this, i, card, name](bool on) {
            m_session.setGroupSelected(i, on);
            card->setProperty("selected", on);
            // Style sheets do not re-evaluate property selectors on setProperty. Unpolish then
            // polish applies the selected or unselected look at once.
            card->style()->unpolish(card);
            card->style()->polish(card);
            name->setEnabled(on);
            updateButtons();
        });
        // A name edit only updates the session and the buttons. Nothing is rebuilt, so the line
        // edit keeps its focus and cursor.
        connect(name, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            m_session.setCanonicalName(i, text);
            updateButtons();
        });
        layout->addWidget(card);
    }
    // The new container takes the old one's place in m_groupsLayout.
    m_groupsLayout->addWidget(m_groups);
    updateButtons();
}

void CompactionDialog::rebuildManual()
{
    const bool shown = m_session.showsManualSection();
    m_manual->setVisible(shown);
    // The rule shows only when the manual section and at least one group are both present.
    m_rule->setVisible(shown && !m_session.groups().isEmpty());
    m_manualCaption->setText(m_session.manualSectionCaption());
    retire(m_list);
    m_list = new QWidget(m_manual);
    m_list->setObjectName(QStringLiteral("ungroupedList"));
    auto* layout = new QVBoxLayout(m_list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    const DescriptionCounts visible = m_session.visible();
    m_selectAll->setVisible(!visible.isEmpty());
    // Restores the tristate from the session. This emits no clicked, so the select-all handler
    // stays quiet.
    m_selectAll->setCheckState(m_session.selectAllState());
    const QStringList& ticked = m_session.ticked();
    for (const DescriptionCount& entry : visible) {
        auto* row = new QHBoxLayout;
        auto* check = new QCheckBox(m_list);
        setLiteralText(check, entry.description);
        check->setObjectName(QStringLiteral("ungroupedCheck"));
        check->setProperty("description", entry.description);
        // Tick state comes from the session's list, matched by the exact description text.
        check->setChecked(ticked.contains(entry.description));
        row->addWidget(check, 1);
        auto* count = new QLabel(descriptionCountBadge(entry.count), m_list);
        count->setStyleSheet(QStringLiteral("color: %1;").arg(css(basePalette().mutedForeground)));
        row->addWidget(count);
        const QString description = entry.description;
        // The handler rebuilds the whole list, including the check box that sent the signal;
        // retire's deferred deletion keeps that sender alive until the handler returns.
        // syncNameField copies any name the session now holds back into the field.
        connect(check, &QCheckBox::toggled, this, [this, description](bool on) {
            m_session.setTicked(description, on);
            syncNameField();
            rebuildManual();
        });
        layout->addLayout(row);
    }
    m_listLayout->addWidget(m_list);
    updateButtons();
}

void CompactionDialog::syncNameField()
{
    // Compared first, because setText moves the cursor to the end and clears undo; an unchanged
    // text is left alone.
    if (m_nameField->text() != m_session.nameField()) {
        m_nameField->setText(m_session.nameField());
    }
}

void CompactionDialog::updateButtons()
{
    m_addGroup->setEnabled(m_session.canAddGroup());
    m_compact->setEnabled(m_session.canCompact());
}

void CompactionDialog::addGroup()
{
    // Stamps the new group with m_nowMs. When the session adds nothing, the dialog is left as it
    // is.
    if (!m_session.addGroup(m_nowMs())) {
        return;
    }
    // The name field, the group cards and the manual list all follow the session after a group is
    // added, so all three are refreshed.
    syncNameField();
    rebuildGroups();
    rebuildManual();
}

} // namespace ui
