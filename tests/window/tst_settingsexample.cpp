// SPDX-License-Identifier: MIT
// The example settings file that the packages ship for installers: every key the relay and the
// window read is in it, commented out, and nothing else; with the comment marks taken away it
// is a settings file that holds each key with a value.
#include "testenvironment.h"
#include "window/settingkeys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettingsExample : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void holdsEveryKeyAndNoOther();
    void uncommentedItIsASettingsFileWithEveryKey();

private:
    // The keys a settings file may hold; the password is never one of them.
    static QSet<QString> knownKeys();

    QByteArray m_example;
};

void TestSettingsExample::initTestCase()
{
    QFile file(QStringLiteral(EXAMPLE_SETTINGS));
    QVERIFY2(file.open(QIODevice::ReadOnly), EXAMPLE_SETTINGS);
    m_example = file.readAll();
}

QSet<QString> TestSettingsExample::knownKeys()
{
    QSet<QString> keys;
    for (const SettingKey& setting : settingKeys)
        if (setting.type != SettingType::Secret)
            keys.insert(setting.key.toString());
    for (const FileSetting& setting : fileSettings)
        keys.insert(setting.key.toString());
    for (const QStringView key : {windowGeometryKey, keepRunningInTrayKey, keepRunningAskedKey})
        keys.insert(key.toString());
    return keys;
}

void TestSettingsExample::holdsEveryKeyAndNoOther()
{
    const QRegularExpression commentedKey(u"^# ([a-z_]+)="_s, QRegularExpression::MultilineOption);
    QSet<QString> found;
    for (const QRegularExpressionMatch& match :
         commentedKey.globalMatch(QString::fromUtf8(m_example)))
        found.insert(match.captured(1));
    const QSet<QString> known = knownKeys();
    QVERIFY(known.contains(u"allowed_senders"_s) && known.contains(u"param_ring_type"_s));
    QVERIFY(!known.contains(u"password"_s));
    for (const QString& key : known)
        QVERIFY2(found.contains(key), qPrintable(key + u" is not in the example"_s));
    for (const QString& key : found)
        QVERIFY2(known.contains(key), qPrintable(key + u" is no key of cidrelay"_s));
    // No key is set as it stands: an installer sets what is wanted.
    QVERIFY(!QRegularExpression(u"^[a-z_]+="_s, QRegularExpression::MultilineOption)
                 .match(QString::fromUtf8(m_example))
                 .hasMatch());
}

void TestSettingsExample::uncommentedItIsASettingsFileWithEveryKey()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"cidrelay.conf"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray uncommented = m_example;
    uncommented.replace(QByteArrayLiteral("\n# "), "\n");
    file.write(uncommented);
    file.close();

    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    for (const QString& key : knownKeys())
        QVERIFY2(settings.contains(key), qPrintable(key));
    QCOMPARE(settings.value(u"allowed_senders"_s).toString(), u"192.168.1.50 10.0.0.0/24"_s);
    QVERIFY(
        settings.value(u"generated_url"_s).toString().startsWith(u"http://pos.example:8080/"_s));
    QCOMPARE(settings.value(u"using_supplied_url"_s).toString(), u"true"_s);
}

CIDRELAY_TEST_MAIN(TestSettingsExample)
#include "tst_settingsexample.moc"
