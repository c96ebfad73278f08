// SPDX-License-Identifier: MIT
// The Debian packages as an installer gets them: made by cpack from this build, clean for
// lintian, the service's package free of the desktop's libraries, and each package with its
// manual pages, copyright file and changelog.
#include "testenvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {-1, u"%1 did not finish: %2"_s.arg(program, process.errorString())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lintianFindsNoErrorOrWarning();
    void serviceNeedsNoDesktopLibraries();
    void eachPackageHoldsItsPagesAndCopyright_data();
    void eachPackageHoldsItsPagesAndCopyright();
    void serviceHasItsMaintainerScripts();

private:
    QString package(const QString& name) const;

    QTemporaryDir m_packages;
};

void TestPackage::initTestCase()
{
    if (!CIDRELAY_DEBIAN_HARDENING)
        QSKIP("the packages are checked in a build with Debian's hardening flags "
              "(scripts/build, or -DCIDRELAY_DEBIAN_HARDENING=ON)");
    for (const QString& tool : {u"dpkg-deb"_s, u"lintian"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(u"%1 is missing (scripts/install-deps)"_s.arg(tool)));
    QVERIFY(m_packages.isValid());
    const Run cpack =
        run(QStringLiteral(CPACK_COMMAND),
            {u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(BUILD_DIR "/CPackConfig.cmake"),
             u"-B"_s, m_packages.path()});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    for (const QString& name : {u"cidrelay"_s, u"cidrelayd"_s, u"cidrelay-common"_s})
        QVERIFY2(!package(name).isEmpty(), qPrintable(name + u" was not made\n"_s + cpack.output));
}

QString TestPackage::package(const QString& name) const
{
    const QStringList found = QDir(m_packages.path()).entryList({name + u"_*.deb"_s});
    return found.size() == 1 ? m_packages.filePath(found.first()) : QString();
}

void TestPackage::lintianFindsNoErrorOrWarning()
{
    const Run lintian =
        run(u"lintian"_s, {u"--fail-on"_s, u"error,warning"_s, u"--info"_s, package(u"cidrelay"_s),
                           package(u"cidrelayd"_s), package(u"cidrelay-common"_s)});
    qInfo("%s", qPrintable(lintian.output));
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
    const QRegularExpression errorOrWarning(u"^[EW]: "_s, QRegularExpression::MultilineOption);
    QVERIFY2(!lintian.output.contains(errorOrWarning), qPrintable(lintian.output));
}

void TestPackage::serviceNeedsNoDesktopLibraries()
{
    const Run field = run(u"dpkg-deb"_s, {u"--field"_s, package(u"cidrelayd"_s), u"Depends"_s});
    QCOMPARE(field.exitCode, 0);
    QStringList depends;
    for (const QString& dependency : field.output.trimmed().split(u',', Qt::SkipEmptyParts))
        depends.append(dependency.trimmed().section(u' ', 0, 0));
    for (const QString& needed :
         {u"libqt6core6"_s, u"libqt6network6"_s, u"libsqlite3-0"_s, u"cidrelay-common"_s})
        QVERIFY2(depends.contains(needed), qPrintable(field.output));
    // GLib (libglib2.0-0) is Qt Core's event loop, not a desktop library; OpenGL's are.
    const QRegularExpression desktop(
        u"^(libqt6(gui|widgets|opengl|dbus|xcb)|qt6-qpa|libx|libgl(?!ib))"_s);
    for (const QString& dependency : depends)
        QVERIFY2(!desktop.match(dependency).hasMatch(), qPrintable(field.output));

    // The window's package is the one with the desktop's libraries.
    const Run window = run(u"dpkg-deb"_s, {u"--field"_s, package(u"cidrelay"_s), u"Depends"_s});
    QVERIFY2(window.output.contains(u"libqt6widgets6"_s), qPrintable(window.output));
    QVERIFY2(window.output.contains(u"cidrelay-common (="_s), qPrintable(window.output));
    // The call log's columns line up on a machine with no other font.
    QVERIFY2(window.output.contains(u"fonts-dejavu-core"_s), qPrintable(window.output));
}

void TestPackage::eachPackageHoldsItsPagesAndCopyright_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("cidrelay") << u"cidrelay"_s
                              << QStringList{u"./usr/bin/cidrelay"_s,
                                             u"./usr/share/man/man1/cidrelay.1.gz"_s};
    QTest::newRow("cidrelayd") << u"cidrelayd"_s
                               << QStringList{u"./usr/bin/cidrelayd"_s,
                                              u"./usr/bin/cidrelay-sim"_s,
                                              u"./usr/share/man/man1/cidrelayd.1.gz"_s,
                                              u"./usr/share/man/man1/cidrelay-sim.1.gz"_s,
                                              u"./usr/lib/systemd/system/cidrelayd.service"_s,
                                              u"./usr/lib/systemd/user/cidrelayd.service"_s};
    QTest::newRow("cidrelay-common")
        << u"cidrelay-common"_s << QStringList{u"./usr/share/man/man5/cidrelay.conf.5.gz"_s};
}

void TestPackage::eachPackageHoldsItsPagesAndCopyright()
{
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    files << u"./usr/share/doc/%1/copyright"_s.arg(name)
          << u"./usr/share/doc/%1/changelog.Debian.gz"_s.arg(name);
    const Run contents = run(u"dpkg-deb"_s, {u"--contents"_s, package(name)});
    QCOMPARE(contents.exitCode, 0);
    QStringList paths;
    for (const QString& line : contents.output.split(u'\n', Qt::SkipEmptyParts))
        paths.append(line.section(u' ', -1));
    for (const QString& file : files)
        QVERIFY2(paths.contains(file), qPrintable(file + u" is missing:\n"_s + contents.output));

    QTemporaryDir unpacked;
    QCOMPARE(run(u"dpkg-deb"_s, {u"--extract"_s, package(name), unpacked.path()}).exitCode, 0);
    QFile copyright(unpacked.filePath(u"usr/share/doc/%1/copyright"_s.arg(name)));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QByteArray text = copyright.readAll();
    QVERIFY(text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n"));
    QVERIFY(text.contains("\nLicense: Expat\n"));
    // The libraries it links are named as dependencies, not as bundled code.
    for (const char* library : {"Qt 6", "QtKeychain", "SQLite"})
        QVERIFY2(text.contains(library), library);
}

void TestPackage::serviceHasItsMaintainerScripts()
{
    QTemporaryDir control;
    QCOMPARE(run(u"dpkg-deb"_s, {u"--control"_s, package(u"cidrelayd"_s), control.path()}).exitCode,
             0);
    for (const QString& script : {u"postinst"_s, u"prerm"_s, u"postrm"_s}) {
        const QFileInfo info(control.filePath(script));
        QVERIFY2(info.isExecutable(), qPrintable(script));
    }
    QFile postinst(control.filePath(u"postinst"_s));
    QVERIFY(postinst.open(QIODevice::ReadOnly));
    const QByteArray text = postinst.readAll();
    // Installed, never enabled on a first install; restarted on an upgrade only if it ran.
    QVERIFY(text.contains("daemon-reload"));
    QVERIFY(text.contains("try-restart cidrelayd.service"));
    QVERIFY(!text.contains("deb-systemd-invoke start"));
}

CIDRELAY_TEST_MAIN(TestPackage)
#include "tst_package.moc"
