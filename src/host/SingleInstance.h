#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace host {

// Keeps one running program per data folder. The first start holds a lock file inside the folder
// (the operating system's record of a live process, so a crash leaves nothing that blocks the next
// start) and listens on a local socket named after the folder. A later start finds the lock held,
// asks the running program over that socket to come forward, and leaves.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    enum class Outcome {
        Primary,    // this process owns the folder and listens for later starts
        HandedOver, // the program that owns the folder was asked to come forward
        Failed,     // neither; error() says why
    };

    explicit SingleInstance(QString dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or hands the request over. `answerWaitMs` bounds how long a later start
    // keeps trying to reach an owner that is still starting up.
    Outcome start(int answerWaitMs = 3000);
    const QString& error() const { return m_error; }

    // The socket name for a folder: derived from its canonical path, so every spelling of one
    // folder meets at one name and two folders never share one.
    static QString serverName(const QString& dataDirectory);
    static QString lockFilePath(const QString& dataDirectory);

signals:
    // Another start on this folder asked this program to show itself.
    void activationRequested();

private:
    bool listen();
    static bool sendActivation(const QString& name);
    Outcome handOver(int answerWaitMs);
    void readRequests();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
};

} // namespace host
