#pragma once

#include "ui/components/StyledDialog.h"

#include <QStringList>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

// "Confirm Institution": the detected institution, the known ones and a custom name. Emits
// confirmed() with the chosen name (possibly empty) or skipped() and then accepted(); closing it any
// other way only rejects it. Opened with open(); it deletes itself when closed.
class UploadInstitutionDialog final : public StyledDialog
{
    Q_OBJECT
public:
    UploadInstitutionDialog(const QString& detected, const QStringList& known, QWidget* parent);

    // The choice rows' radio buttons, in order; the last is the custom choice.
    QList<QRadioButton*> choices() const;
    QLineEdit* customNameField() const { return m_customName; }
    QPushButton* confirmButton() const { return m_confirm; }
    // The name "Confirm & Continue" would give now.
    QString chosenName() const;

signals:
    void confirmed(const QString& name);
    void skipped();

private:
    void addChoice(const QString& name, const QString& badge, int id);
    void updateState();
    void confirm();

    QStringList m_names; // by choice id; the custom choice has the last id
    QButtonGroup* m_group = nullptr;
    QWidget* m_rows = nullptr;
    QLineEdit* m_customName = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_answered = false;
};

} // namespace ui
