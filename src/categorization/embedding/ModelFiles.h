#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace categorization::embedding::detail {

// The bytes of one file of the model folder; `name` is how messages call it ("tokenizer.json").
// Throws ModelError when it is missing or cannot be read.
QByteArray readModelFile(const QString& path, const QString& name);

// The file's JSON object; throws ModelError when it is not one.
nlohmann::json parseModelJson(const QByteArray& bytes, const QString& name);

[[noreturn]] void throwDamaged(const QString& name, const QString& reason);

} // namespace categorization::embedding::detail
