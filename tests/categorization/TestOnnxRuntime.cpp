#include <QTest>

#include <onnxruntime_cxx_api.h>

// Fails at once when the runtime library or its headers are missing or do not match, rather
// than when the first embedding is asked for.
class TestOnnxRuntime : public QObject
{
    Q_OBJECT
private slots:
    void createsEnvironmentAndSessionOptions();
};

void TestOnnxRuntime::createsEnvironmentAndSessionOptions()
{
    QVERIFY(OrtGetApiBase() != nullptr);
    QVERIFY(OrtGetApiBase()->GetApi(ORT_API_VERSION) != nullptr);
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "tarnwick-smoke");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    const QString version = QString::fromLatin1(Ort::GetVersionString().c_str());
    QVERIFY2(version.startsWith(QLatin1StringView("1.31")), qPrintable(version));
}

QTEST_APPLESS_MAIN(TestOnnxRuntime)
#include "TestOnnxRuntime.moc"
