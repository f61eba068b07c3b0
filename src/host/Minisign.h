#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace host {

// An Ed25519 public key in minisign's form: the signer's key id and the key itself.
struct MinisignPublicKey
{
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the key line of a minisign public-key file ("RW..."), as the
// whole file, or as that file in base64.
core::Result<MinisignPublicKey> parseMinisignPublicKey(const QByteArray& text);

// Checks a minisign signature over the file at `path`. `signature` is the text of a minisign
// signature file, or that text in base64. Both the prehashed ("ED") and the legacy ("Ed")
// algorithm are accepted; the key id, the signature and the signature over the trusted comment
// must all match. On success the result is the trusted comment.
core::Result<QString> verifyMinisignFile(const MinisignPublicKey& key, const QByteArray& signature,
                                         const QString& path);

// The same check over bytes already in memory.
core::Result<QString> verifyMinisignData(const MinisignPublicKey& key, const QByteArray& signature,
                                         const QByteArray& data);

} // namespace host
