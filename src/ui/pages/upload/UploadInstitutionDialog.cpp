/*
 * Builds the dialog that asks which institution a statement came from. The constructor adds rows
 * in this order, all in one QButtonGroup: one radio row for the detected name if there is one, one
 * row for each known name that differs from it, and a last row for a custom name. The named rows'
 * ids index m_names, and the custom row uses kCustomId. updateState runs after each selection and
 * each edit of the custom name: it restyles the rows, shows or hides the name field and enables
 * Confirm. confirm and the Skip handler set m_answered before emitting and accepting, and confirm
 * emits nothing once m_answered is set.
 */
#include "ui/pages/upload/UploadInstitutionDialog.h"

#include "ui/components/ButtonText.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Themes.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace ui {

namespace {

// The value is negative, so it never meets the named ids, which start at 0. It also differs from
// −1, which QButtonGroup::checkedId returns when no button is checked.
constexpr int kCustomId = -2;

QString descriptionFor(const QString& detected)
{
    if (detected.isEmpty()) {
        return QStringLiteral("We couldn't detect the institution. Please select or enter one.");
    }
    return QStringLiteral("We detected this statement is from \"") + detected +
           QStringLiteral("\". Confirm or select a different institution.");
}

// A full-width row that selects its radio button wherever it is clicked.
class ChoiceRow final : public QFrame
{
public:
    ChoiceRow(QRadioButton* radio, QWidget* parent)
        : QFrame(parent)
        , m_radio(radio)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A left click anywhere in the row checks its radio. The event still passes on to QFrame.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            m_radio->setChecked(true);
        }
        QFrame::mousePressEvent(event);
    }

private:
    QRadioButton* m_radio;
};

} // namespace

UploadInstitutionDialog::UploadInstitutionDialog(const QString& detected, const QStringList& known, QWidget* parent)
    : StyledDialog(QStringLiteral("Confirm Institution"), descriptionFor(detected), parent)
{
    setObjectName(QStringLiteral("institutionDialog"));
    const BasePalette& p = basePalette();
    setMinimumWidth(480);

    // The title with its building icon.
    if (auto* title = findChild<QLabel*>(QStringLiteral("dialogTitle"))) {
        // StyledDialog's title label is moved into a row with the icon, and that row goes back at
        // the title's old index, so the dialog's parts keep their order.
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(iconPixmap(QStringLiteral("building"), p.foreground, 20, devicePixelRatioF()));
        auto* outer = qobject_cast<QVBoxLayout*>(layout());
        const int index = outer->indexOf(title);
        outer->removeWidget(title);
        row->addWidget(iconLabel);
        row->addWidget(title, 1);
        outer->insertLayout(index, row);
    }

    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("institutionChoices"));
    // The arguments fill these slots: %1 card, %2 border, %3 primary, %4 primary at 6% alpha, %5
    // muted foreground. Selected rows are matched through the dynamic "selected" property that
    // updateState sets.
    m_rows->setStyleSheet(
        QStringLiteral("QFrame#choiceRow { background: %1; border: 1px solid %2; border-radius: 10px; }"
                       "QFrame#choiceRow[selected=\"true\"] { border: 2px solid %3; background: %4; }"
                       "QRadioButton { background: transparent; }"
                       "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 8px;"
                       " border: 1px solid %5; background: %1; }"
                       "QRadioButton::indicator:checked { border: 4px solid %3; background: %1; width: 8px;"
                       " height: 8px; }")
            .arg(p.card.name(), p.border.name(), p.primary.name(),
                 QColor::fromRgbF(p.primary.redF(), p.primary.greenF(), p.primary.blueF(), 0.06).name(QColor::HexArgb),
                 p.mutedForeground.name()));
    auto* rowsLayout = new QVBoxLayout(m_rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    body()->addWidget(m_rows);

    m_group = new QButtonGroup(this);
    if (!detected.isEmpty()) {
        // Each id is m_names.size() before its append, so it equals the name's index. For detected
        // "A" and known ["B","A","C"], the ids are A=0, B=1, C=2, and the custom row gets −2.
        addChoice(detected, QStringLiteral("detected"), int(m_names.size()));
    }
    for (const QString& name : known) {
        if (name != detected) {
            addChoice(name, QStringLiteral("existing"), int(m_names.size()));
        }
    }
    addChoice(QStringLiteral("Enter a new name..."), {}, kCustomId);

    m_customName = new QLineEdit(this);
    m_customName->setObjectName(QStringLiteral("customInstitution"));
    m_customName->setPlaceholderText(QStringLiteral("e.g. Chase, Fidelity, Capital One"));
    m_customName->setAccessibleName(QStringLiteral("Institution name"));
    m_customName->hide();
    body()->addWidget(m_customName);

    addButton(QStringLiteral("Skip"), QStringLiteral("skipInstitution"));
    // "&&" shows one ampersand instead of marking a shortcut.
    m_confirm = addButton(QStringLiteral("Confirm && Continue"), QStringLiteral("confirmInstitution"),
                          QStringLiteral("primary"));

    // The detected institution is selected first; without one nothing is, and confirming keeps the
    // lines as they are.
    if (!detected.isEmpty()) {
        // The first button added is the detected row.
        m_group->buttons().first()->setChecked(true);
    }

    // idToggled fires for both the button turning off and the one turning on. Reacting only to
    // "on" runs updateState once per change.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) {
            updateState();
        }
    });
    connect(m_customName, &QLineEdit::textChanged, this, &UploadInstitutionDialog::updateState);
    connect(m_customName, &QLineEdit::returnPressed, this, [this] {
        // Return confirms only with a non-blank name. confirm checks the button's state again.
        if (!m_customName->text().trimmed().isEmpty()) {
            confirm();
        }
    });
    connect(m_confirm, &QPushButton::clicked, this, &UploadInstitutionDialog::confirm);
    connect(findChild<QPushButton*>(QStringLiteral("skipInstitution")), &QPushButton::clicked, this, [this] {
        m_answered = true;
        // Answered before closing: a dialog closed without an answer drops the intake.
        emit skipped();
        accept();
    });
    // This sets the initial row styling and hides the field. With nothing checked, checkedId is
    // −1, which is not custom, so Confirm is enabled and chosenName gives an empty name.
    updateState();
}

void UploadInstitutionDialog::addChoice(const QString& name, const QString& badge, int id)
{
    const BasePalette& p = basePalette();
    // The radio is made before its row because ChoiceRow needs it. It is reparented into the row
    // just below.
    auto* radio = new QRadioButton;
    auto* row = new ChoiceRow(radio, m_rows);
    row->setObjectName(QStringLiteral("choiceRow"));
    // A row keeps its height: the badges and the text lose their shape when squeezed.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    radio->setParent(row);
    radio->setObjectName(id == kCustomId ? QStringLiteral("choice-custom") : QStringLiteral("choice-") + name);
    setLiteralText(radio, name);
    radio->setCursor(Qt::PointingHandCursor);
    if (id == kCustomId) {
        radio->setStyleSheet(QStringLiteral("color: %1;").arg(p.mutedForeground.name()));
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(radio, 1);
    if (!badge.isEmpty()) {
        auto* label = StyledDialog::badge(badge, row, badge == QLatin1StringView("existing"));
        label->setObjectName(QStringLiteral("badge-") + badge);
        layout->addWidget(label);
    }
    m_rows->layout()->addWidget(row);
    m_group->addButton(radio, id);
    if (id != kCustomId) {
        // Only named rows are appended, which keeps m_names aligned with the ids 0, 1, 2, and so
        // on.
        m_names.append(name);
    }
}

QList<QRadioButton*> UploadInstitutionDialog::choices() const
{
    QList<QRadioButton*> list;
    for (auto* button : m_group->buttons()) {
        list.append(static_cast<QRadioButton*>(button));
    }
    return list;
}

QString UploadInstitutionDialog::chosenName() const
{
    const int id = m_group->checkedId();
    if (id == kCustomId) {
        return m_customName->text().trimmed();
    }
    // If nothing is checked, the id is −1 and the result is an empty name.
    return id >= 0 && id < m_names.size() ? m_names[id] : QString();
}

void UploadInstitutionDialog::updateState()
{
    const bool custom = m_group->checkedId() == kCustomId;
    for (auto* row : m_rows->findChildren<QFrame*>(QStringLiteral("choiceRow"))) {
        const bool selected = row->findChild<QRadioButton*>()->isChecked();
        // Stylesheet property selectors are not re-evaluated on their own, so a row is unpolished
        // and polished again, and only when its selected state actually changed.
        if (row->property("selected").toBool() != selected) {
            row->setProperty("selected", selected);
            row->style()->unpolish(row);
            row->style()->polish(row);
        }
    }
    // Equality here means the field's visibility is out of step with the selection.
    if (custom == m_customName->isHidden()) {
        m_customName->setVisible(custom);
        if (custom) {
            m_customName->setFocus();
        }
        // The dialog grows (or shrinks back) to what its rows need, rather than squeezing them.
        if (isVisible()) {
            // Before the dialog is shown, its layout sizes it anyway, so this is needed only while
            // it is visible.
            adjustSize();
        }
    }
    // Confirm is disabled only when the custom row is selected and its name is blank.
    m_confirm->setEnabled(!custom || !m_customName->text().trimmed().isEmpty());
}

void UploadInstitutionDialog::confirm()
{
    // This guards against a second answer, for example Return in the field followed by a click on
    // Confirm.
    if (m_answered || !m_confirm->isEnabled()) {
        return;
    }
    m_answered = true;
    emit confirmed(chosenName());
    accept();
}

} // namespace ui
