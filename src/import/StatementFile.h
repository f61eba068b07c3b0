#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace import {

// Statement files above this size are refused before any byte is read: no real statement
// comes near it, and reading it whole would take memory in proportion.
inline constexpr qint64 kMaxStatementFileBytes = 256LL * 1024 * 1024;

// Reads a statement file whole. Only regular files are read: a FIFO, a device or a folder is
// refused at once (opening never waits for a writer), and so is a file over `maxBytes`.
// Failures name the file by its file name.
core::Result<QByteArray> readStatementFile(const QString& path, qint64 maxBytes = kMaxStatementFileBytes);

} // namespace import
