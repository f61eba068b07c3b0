#pragma once

// Makes minisign key pairs and signatures for tests with the minisign program itself, so the
// verifier is checked against the signer people actually use.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct MinisignKeyPair
{
    QString publicKeyFile;
    QString secretKeyFile;
    QByteArray publicKeyText; // the whole public-key file
};

inline bool runMinisign(const QStringList& arguments, QString* error = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("minisign"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error) {
            *error = QString::fromLocal8Bit(process.readAll()) + process.errorString();
        }
        return false;
    }
    return true;
}

// A key pair without a password in `dir`, its files named after `name`.
inline MinisignKeyPair makeMinisignKeyPair(const QString& dir, const QString& name)
{
    MinisignKeyPair pair;
    pair.publicKeyFile = QDir(dir).filePath(name + QStringLiteral(".pub"));
    pair.secretKeyFile = QDir(dir).filePath(name + QStringLiteral(".key"));
    if (!runMinisign({QStringLiteral("-G"), QStringLiteral("-f"), QStringLiteral("-W"), QStringLiteral("-p"),
                      pair.publicKeyFile, QStringLiteral("-s"), pair.secretKeyFile})) {
        return {};
    }
    QFile file(pair.publicKeyFile);
    if (file.open(QIODevice::ReadOnly)) {
        pair.publicKeyText = file.readAll();
    }
    return pair;
}

// The text of a signature file over `path`; `legacy` picks the older, not prehashed, algorithm.
inline QByteArray minisignSignature(const MinisignKeyPair& pair, const QString& path,
                                    const QString& trustedComment = QStringLiteral("test release"), bool legacy = false)
{
    const QString sigFile = path + QStringLiteral(".minisig");
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     pair.secretKeyFile,
                     QStringLiteral("-m"),
                     path,
                     QStringLiteral("-x"),
                     sigFile,
                     QStringLiteral("-t"),
                     trustedComment};
    if (legacy) {
        args.append(QStringLiteral("-l"));
    }
    if (!runMinisign(args)) {
        return {};
    }
    QFile file(sigFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    file.close();
    QFile::remove(sigFile);
    return text;
}

} // namespace testsupport
