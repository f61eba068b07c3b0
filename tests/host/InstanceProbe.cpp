// A stand-in for a second program start: asks for the data folder given as its argument and says
// on stdout what it got. With --hold it keeps the folder, reporting each request to come forward.
#include "host/SingleInstance.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: InstanceProbe <data folder> [--hold]\n", stderr);
        return 2;
    }
    host::SingleInstance instance(args.at(1));
    switch (instance.start(1000)) {
    case host::SingleInstance::Outcome::HandedOver:
        std::puts("handed over");
        return 0;
    case host::SingleInstance::Outcome::Failed:
        std::printf("failed: %s\n", qPrintable(instance.error()));
        return 1;
    case host::SingleInstance::Outcome::Primary:
        std::puts("primary");
        std::fflush(stdout);
        break;
    }
    if (!args.contains(QStringLiteral("--hold"))) {
        return 3;
    }
    QObject::connect(&instance, &host::SingleInstance::activationRequested, &app, [] {
        std::puts("activated");
        std::fflush(stdout);
    });
    return app.exec();
}
