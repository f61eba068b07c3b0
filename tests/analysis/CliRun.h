#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of tarnwick-cli with `input` on standard input, in the time zone `tz` when one is given.
struct CliRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun runCli(const QStringList& args, const QByteArray& input, const QString& tz = {})
{
    QProcess cli;
    if (!tz.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), tz);
        cli.setProcessEnvironment(env);
    }
    cli.start(QStringLiteral(TARNWICK_CLI), args);
    CliRun run;
    if (!cli.waitForStarted()) {
        return run;
    }
    cli.write(input);
    cli.closeWriteChannel();
    run.finished = cli.waitForFinished(30000);
    run.exitCode = cli.exitCode();
    run.out = cli.readAllStandardOutput();
    run.err = cli.readAllStandardError();
    return run;
}
