#pragma once

#include "categorization/embedding/EmbeddingService.h"

#include <QString>

#include <functional>
#include <string>

namespace categorization::embedding {
enum class ModelDtype;
}

namespace cli {

// The folder the program keeps its model files in, after taking on the program's identity so that
// the cache and the settings file are the program's own.
QString programModelDirectory();

// The loader of the embedding commands: the model in `modelDir`, or with none the program's own
// cached copy, downloaded first from the address in the program's settings when files are missing.
categorization::embedding::ModelLoader embeddingModelLoader(const std::string& modelDir,
                                                            categorization::embedding::ModelDtype dtype);

// Runs the event loop until `done` says the answer has arrived.
void runUntil(const std::function<bool()>& done);

} // namespace cli
