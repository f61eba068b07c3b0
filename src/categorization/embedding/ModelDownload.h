#pragma once

#include "categorization/embedding/EmbeddingService.h"
#include "core/Result.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QSettings;

namespace categorization::embedding {

enum class ModelDtype;

// The key of the settings file that names where the model files come from.
inline constexpr auto kModelBaseUrlSetting = "embedding/modelBaseUrl";
// The model repository's address for the files of the application's model.
inline constexpr auto kDefaultModelBaseUrl = "https://huggingface.co/Xenova/all-MiniLM-L6-v2/resolve/main/";

// Where to fetch the model files from, and whom to trust on the way.
struct ModelSource
{
    QUrl baseUrl;
    // Certificate authorities trusted besides the system's; tests pass their own server's here.
    QList<QSslCertificate> extraCaCertificates;
    // A transfer that receives nothing for this long is abandoned.
    int stallTimeoutMs = 30'000;
};

// The source named by the settings file, or the model repository when it names none.
ModelSource modelSourceFromSettings(const QSettings& settings);
// The folder the model files are kept in: "<cache directory>/models/Xenova/all-MiniLM-L6-v2".
QString defaultModelDirectory();

// The files a model folder needs for `dtype`, as paths relative to it.
QStringList modelFileNames(ModelDtype dtype);

// Makes sure `directory` holds every file of the model for `dtype`, downloading the missing ones from
// `source` over HTTPS. Each file is written whole under its final name or not at all, so a failed or
// cut download leaves nothing behind, and files already there are used without any network access.
// Blocks until done; callable from any thread. Fails with one line naming the file and the reason.
core::Status ensureModelFiles(const ModelSource& source, const QString& directory, ModelDtype dtype);

// What the embedding service loads: the model in `directory`, after fetching its missing files from
// `source` when one is given. The load fails with the download's or the model's message.
ModelLoader modelLoader(const QString& directory, ModelDtype dtype, std::optional<ModelSource> source);

} // namespace categorization::embedding
