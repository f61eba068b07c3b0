#include "cli/EmbeddingModel.h"

#include "categorization/embedding/ModelDownload.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "core/PrivateFiles.h"
#include "host/Identity.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>

namespace cli {

namespace embedding = categorization::embedding;

QString programModelDirectory()
{
    host::applyIdentity(*QCoreApplication::instance());
    const QString directory = embedding::defaultModelDirectory();
    // The program's own cache, shared with the window program: files an earlier version left open
    // to other accounts are narrowed before it is used.
    core::narrowTreeToOwner(directory);
    return directory;
}

embedding::ModelLoader embeddingModelLoader(const std::string& modelDir, embedding::ModelDtype dtype)
{
    if (!modelDir.empty()) {
        return embedding::modelLoader(QString::fromLocal8Bit(modelDir), dtype, std::nullopt);
    }
    const QString directory = programModelDirectory();
    const QSettings settings;
    return embedding::modelLoader(directory, dtype, embedding::modelSourceFromSettings(settings));
}

void runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    while (!done()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace cli
