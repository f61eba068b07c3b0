/*
 * Reads and checks files of the model folder, turning every failure into a ModelError whose one
 * line names the file.
 */
#include "categorization/embedding/ModelFiles.h"

#include "categorization/embedding/ModelError.h"

#include <QFile>

namespace categorization::embedding::detail {

QByteArray readModelFile(const QString& path, const QString& name)
{
    QFile file(path);
    // Checked before opening, so a missing file and an unreadable one give different messages.
    if (!file.exists()) {
        throw ModelError(QStringLiteral("the model file %1 is missing").arg(name).toStdString());
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw ModelError(
            QStringLiteral("cannot read the model file %1: %2").arg(name, file.errorString()).toStdString());
    }
    return file.readAll();
}

nlohmann::json parseModelJson(const QByteArray& bytes, const QString& name)
{
    // With exceptions off, a syntax error yields a discarded value instead of a library exception;
    // arrays and scalars are rejected as well.
    nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throwDamaged(name, QStringLiteral("not a JSON object"));
    }
    return json;
}

void throwDamaged(const QString& name, const QString& reason)
{
    // simplified() folds a multi-line reason, such as a runtime error text, into one line.
    throw ModelError(QStringLiteral("the model file %1 is damaged: %2").arg(name, reason.simplified()).toStdString());
}

} // namespace categorization::embedding::detail
