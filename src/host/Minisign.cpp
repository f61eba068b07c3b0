/*
 * Verifies minisign signatures with libsodium. A public key is read into a key id and an Ed25519
 * key, and a signature text is parsed into ParsedSignature. verify then checks the key id, lets
 * the caller's callback check the content, and finally checks the global signature over the
 * signature bytes plus the trusted comment. verifyMinisignData checks bytes held in memory, while
 * verifyMinisignFile streams the file through the hash for prehashed signatures. On success the
 * trusted comment is returned as text.
 */
#include "host/Minisign.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cstring>
#include <sodium.h>

namespace host {

namespace {

// A decoded key line holds two algorithm bytes, an 8-byte key id and a 32-byte public key, 42
// bytes in all; a signature line carries a 64-byte signature instead, making 74 bytes.
constexpr int kKeyLineBytes = 2 + 8 + 32;
constexpr int kSignatureLineBytes = 2 + 8 + 64;
constexpr int kGlobalSignatureBytes = 64;
constexpr QByteArrayView kTrustedPrefix = "trusted comment: ";
constexpr QByteArrayView kUntrustedPrefix = "untrusted comment:";

// sodium_init runs once, on first use; the function-local static makes that thread-safe and keeps
// its result for every later call.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    // Any character outside the base64 alphabet aborts decoding rather than being skipped, so a
    // damaged line fails.
    auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

QList<QByteArray> textLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }
    // Trailing blank lines are dropped, so a final newline adds no line: "a\r\nb\n\n" gives ["a",
    // "b"].
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// The text of a signature file, whether it came as is or in base64.
QByteArray signatureFileText(const QByteArray& given)
{
    const QByteArray trimmed = given.trimmed();
    if (trimmed.startsWith(kUntrustedPrefix.data())) {
        return trimmed;
    }
    // Otherwise the text is tried as base64 of a whole signature file; if that fails too, the
    // trimmed input goes on and parsing rejects it.
    if (auto decoded = strictBase64(trimmed); decoded && decoded->startsWith(kUntrustedPrefix.data())) {
        return *decoded;
    }
    return trimmed;
}

struct ParsedSignature
{
    bool prehashed = false;
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 64> signature{};
    QByteArray trustedComment;
    std::array<std::uint8_t, kGlobalSignatureBytes> globalSignature{};
};

core::Result<ParsedSignature> parseSignature(const QByteArray& given)
{
    using R = core::Result<ParsedSignature>;
    const QList<QByteArray> lines = textLines(signatureFileText(given));
    // Exactly four lines are expected: untrusted comment, signature line, trusted comment, global
    // signature.
    if (lines.size() != 4 || !lines[0].startsWith(kUntrustedPrefix.data())) {
        return R::failure(QStringLiteral("the signature is not a minisign signature"));
    }
    const auto sigLine = strictBase64(lines[1].trimmed());
    if (!sigLine || sigLine->size() != kSignatureLineBytes) {
        return R::failure(QStringLiteral("the signature line cannot be read"));
    }
    ParsedSignature parsed;
    const QByteArray algorithm = sigLine->left(2);
    // "ED" marks a signature over the BLAKE2b hash of the content, and "Ed" one over the content
    // itself; anything else is refused.
    if (algorithm == "ED") {
        parsed.prehashed = true;
    } else if (algorithm != "Ed") {
        return R::failure(QStringLiteral("the signature uses an unknown algorithm"));
    }
    std::memcpy(parsed.keyId.data(), sigLine->constData() + 2, 8);
    std::memcpy(parsed.signature.data(), sigLine->constData() + 10, 64);
    if (!lines[2].startsWith(kTrustedPrefix.data())) {
        return R::failure(QStringLiteral("the signature has no trusted comment"));
    }
    // The comment is kept untrimmed after the prefix, since these exact bytes are covered by the
    // global signature.
    parsed.trustedComment = lines[2].mid(kTrustedPrefix.size());
    const auto global = strictBase64(lines[3].trimmed());
    if (!global || global->size() != kGlobalSignatureBytes) {
        return R::failure(QStringLiteral("the trusted comment's signature cannot be read"));
    }
    std::memcpy(parsed.globalSignature.data(), global->constData(), kGlobalSignatureBytes);
    return parsed;
}

// Checks everything but the signed content itself; `verifyContent` checks that.
template <typename VerifyContent>
core::Result<QString> verify(const MinisignPublicKey& key, const QByteArray& signature, VerifyContent verifyContent)
{
    using R = core::Result<QString>;
    if (!sodiumReady()) {
        return R::failure(QStringLiteral("the cryptography library could not start"));
    }
    auto parsed = parseSignature(signature);
    if (!parsed) {
        return R::failure(parsed.error());
    }
    // Checking the key id first means a signature from another key is reported as such, not as a
    // content mismatch.
    if (parsed->keyId != key.keyId) {
        return R::failure(QStringLiteral("the signature was made with another key"));
    }
    if (!verifyContent(*parsed)) {
        return R::failure(QStringLiteral("the signature does not match the file"));
    }
    // The trusted comment is signed together with the file's signature.
    QByteArray global(reinterpret_cast<const char*>(parsed->signature.data()), 64);
    global.append(parsed->trustedComment);
    if (crypto_sign_verify_detached(parsed->globalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(global.constData()),
                                    static_cast<unsigned long long>(global.size()), key.key.data()) != 0) {
        return R::failure(QStringLiteral("the trusted comment does not match its signature"));
    }
    return QString::fromUtf8(parsed->trustedComment);
}

bool verifyDetached(const ParsedSignature& sig, const unsigned char* message, unsigned long long size,
                    const MinisignPublicKey& key)
{
    return crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) == 0;
}

} // namespace

core::Result<MinisignPublicKey> parseMinisignPublicKey(const QByteArray& text)
{
    using R = core::Result<MinisignPublicKey>;
    QByteArray fileText = text.trimmed();
    // A text starting with neither the comment prefix nor "RW" is tried as base64 of a whole key
    // file; if decoding fails, the text is kept and judged as it is.
    if (!fileText.startsWith(kUntrustedPrefix.data()) && !fileText.startsWith("RW")) {
        if (auto decoded = strictBase64(fileText)) {
            fileText = decoded->trimmed();
        }
    }
    const QList<QByteArray> lines = textLines(fileText);
    if (lines.isEmpty()) {
        return R::failure(QStringLiteral("the public key is empty"));
    }
    // The key is always taken from the last line, so both a full key file and a bare key line are
    // accepted.
    const auto keyLine = strictBase64(lines.last().trimmed());
    // Only the "Ed" marker is accepted for a key, even though signatures may carry "ED".
    if (!keyLine || keyLine->size() != kKeyLineBytes || keyLine->left(2) != "Ed") {
        return R::failure(QStringLiteral("the public key is not a minisign public key"));
    }
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), keyLine->constData() + 2, 8);
    std::memcpy(key.key.data(), keyLine->constData() + 10, 32);
    return key;
}

core::Result<QString> verifyMinisignData(const MinisignPublicKey& key, const QByteArray& signature,
                                         const QByteArray& data)
{
    return verify(key, signature, [&](const ParsedSignature& sig) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        if (!sig.prehashed) {
            return verifyDetached(sig, bytes, static_cast<unsigned long long>(data.size()), key);
        }
        // An unkeyed hash of crypto_generichash_BYTES_MAX (64) bytes; verifyMinisignFile must use
        // the same length for the two paths to agree.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), bytes, static_cast<unsigned long long>(data.size()), nullptr, 0);
        return verifyDetached(sig, hash.data(), hash.size(), key);
    });
}

core::Result<QString> verifyMinisignFile(const MinisignPublicKey& key, const QByteArray& signature, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return core::Result<QString>::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    // Set by the callback, so that a read error is reported as such and not as a signature
    // mismatch.
    bool readFailed = false;
    auto result = verify(key, signature, [&](const ParsedSignature& sig) {
        if (!sig.prehashed) {
            // The legacy algorithm signs the whole file, so it has to be in memory at once.
            const QByteArray data = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                readFailed = true;
                return false;
            }
            return verifyDetached(sig, reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<unsigned long long>(data.size()), key);
        }
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // Reads in 64 KiB chunks, so a prehashed file of any size needs only this buffer.
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(chunk.data(), chunk.size());
            if (n < 0) {
                readFailed = true;
                return false;
            }
            if (n == 0) {
                break;
            }
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                      static_cast<unsigned long long>(n));
        }
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        return verifyDetached(sig, hash.data(), hash.size(), key);
    });
    // A read error overrides the mismatch that verify reported, using the file's own error text.
    if (readFailed) {
        return core::Result<QString>::failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    return result;
}

} // namespace host
