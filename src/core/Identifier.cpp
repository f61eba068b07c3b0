#include "core/Identifier.h"

#include <QRandomGenerator>
#include <QVarLengthArray>

namespace core {

QString generateId(int length, const RandomBytes& random)
{
    QVarLengthArray<quint8, 32> bytes(length);
    if (random) {
        random(bytes.data(), length);
    } else {
        // QRandomGenerator fills whole 32-bit words; draw enough and use the first `length` bytes.
        QVarLengthArray<quint32, 8> words((length + 3) / 4);
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        std::memcpy(bytes.data(), words.data(), static_cast<size_t>(length));
    }
    QString id(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        id[i] = QLatin1Char(kIdentifierAlphabet[bytes[i] & 63]);
    }
    return id;
}

} // namespace core
