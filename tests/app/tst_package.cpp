// SPDX-License-Identifier: MIT
// The Debian packages as an installer gets them, made by scripts/package (which names their
// folder in CIDRELAY_PACKAGES when it runs the suite, as scripts/test does): clean for lintian,
// the service's package free of the desktop's libraries, each package with its files, the
// units handled by debhelper's scripts, the debug symbols apart and out of the programs.
#include "testenvironment.h"

#include <QDir>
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

// The paths of a package's files, as dpkg-deb lists them ("./usr/bin/cidrelayd").
QStringList pathsIn(const Run& contents)
{
    QStringList paths;
    for (const QString& line : contents.output.split(u'\n', Qt::SkipEmptyParts))
        paths.append(line.section(u' ', -1).remove(QRegularExpression(u"/$"_s)));
    return paths;
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lintianFindsNoErrorOrWarning();
    void serviceNeedsNoDesktopLibraries();
    void eachPackageHoldsItsFiles_data();
    void eachPackageHoldsItsFiles();
    void settingsFolderBelongsToRoot();
    void unitsAreHandledByDebhelper();
    void debugSymbolsComeApart();

private:
    QString package(const QString& name, const QString& suffix = u"deb"_s) const;
    QString unpacked(const QString& name);

    QDir m_packages;
    QTemporaryDir m_unpacked;
};

void TestPackage::initTestCase()
{
    const QString folder = qEnvironmentVariable("CIDRELAY_PACKAGES");
    if (folder.isEmpty())
        QSKIP("no packages to check: scripts/package makes them, and scripts/test runs this "
              "suite with CIDRELAY_PACKAGES=build-package/packages");
    for (const QString& tool : {u"dpkg-deb"_s, u"lintian"_s, u"objdump"_s})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(u"%1 is missing (scripts/install-deps)"_s.arg(tool)));
    m_packages.setPath(folder);
    for (const QString& name : {u"cidrelay"_s, u"cidrelayd"_s, u"cidrelay-common"_s})
        QVERIFY2(!package(name).isEmpty(), qPrintable(name + u" is not in "_s + folder));
    QVERIFY(m_unpacked.isValid());
}

QString TestPackage::package(const QString& name, const QString& suffix) const
{
    const QStringList found = m_packages.entryList({u"%1_*.%2"_s.arg(name, suffix)});
    return found.size() == 1 ? m_packages.filePath(found.first()) : QString();
}

QString TestPackage::unpacked(const QString& name)
{
    const QString folder = m_unpacked.filePath(name);
    if (!QDir(folder).exists()) {
        const Run extract = run(u"dpkg-deb"_s, {u"--extract"_s, package(name), folder});
        if (extract.exitCode != 0)
            qWarning("%s", qPrintable(extract.output));
    }
    return folder;
}

void TestPackage::lintianFindsNoErrorOrWarning()
{
    const QStringList changes = m_packages.entryList({u"*.changes"_s});
    QCOMPARE(changes.size(), 1);
    const Run lintian = run(u"lintian"_s, {u"--pedantic"_s, u"--fail-on"_s, u"error,warning"_s,
                                           m_packages.filePath(changes.first())});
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
    // Nothing outside its dependencies: reload is the shell's kill, not procps'.
    QVERIFY2(!depends.contains(u"procps"_s), qPrintable(field.output));

    // The window's package is the one with the desktop's libraries.
    const Run window = run(u"dpkg-deb"_s, {u"--field"_s, package(u"cidrelay"_s), u"Depends"_s});
    QVERIFY2(window.output.contains(u"libqt6widgets6"_s), qPrintable(window.output));
    QVERIFY2(window.output.contains(u"cidrelay-common (="_s), qPrintable(window.output));
    // The call log's columns line up on a machine with no other font.
    QVERIFY2(window.output.contains(u"fonts-dejavu-core"_s), qPrintable(window.output));
}

void TestPackage::eachPackageHoldsItsFiles_data()
{
    // Where this release of systemd takes system units from (/lib/systemd/system on Debian 12).
    const Run unitDir = run(u"pkg-config"_s, {u"--variable=systemdsystemunitdir"_s, u"systemd"_s});
    const QString systemUnits = u"."_s + unitDir.output.trimmed();

    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("cidrelay") << u"cidrelay"_s
                              << QStringList{
                                     u"./usr/bin/cidrelay"_s,
                                     u"./usr/share/man/man1/cidrelay.1.gz"_s,
                                     u"./usr/share/applications/org.cidrelay.cidrelay.desktop"_s,
                                     u"./usr/share/metainfo/org.cidrelay.cidrelay.metainfo.xml"_s};
    QTest::newRow("cidrelayd") << u"cidrelayd"_s
                               << QStringList{u"./usr/bin/cidrelayd"_s,
                                              u"./usr/bin/cidrelay-sim"_s,
                                              u"./usr/share/man/man1/cidrelayd.1.gz"_s,
                                              u"./usr/share/man/man1/cidrelay-sim.1.gz"_s,
                                              systemUnits + u"/cidrelayd.service"_s,
                                              u"./usr/lib/systemd/user/cidrelayd.service"_s,
                                              u"./etc/cidrelay"_s};
    QTest::newRow("cidrelay-common")
        << u"cidrelay-common"_s
        << QStringList{u"./usr/share/man/man5/cidrelay.conf.5.gz"_s,
                       u"./usr/share/doc/cidrelay-common/examples/cidrelay.conf"_s,
                       u"./usr/share/doc/cidrelay-common/README.md.gz"_s};
}

void TestPackage::eachPackageHoldsItsFiles()
{
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    files << u"./usr/share/doc/%1/copyright"_s.arg(name)
          << u"./usr/share/doc/%1/changelog.gz"_s.arg(name);
    const Run contents = run(u"dpkg-deb"_s, {u"--contents"_s, package(name)});
    QCOMPARE(contents.exitCode, 0);
    const QStringList paths = pathsIn(contents);
    for (const QString& file : files)
        QVERIFY2(paths.contains(file), qPrintable(file + u" is missing:\n"_s + contents.output));

    QFile copyright(unpacked(name) + u"/usr/share/doc/%1/copyright"_s.arg(name));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QByteArray text = copyright.readAll();
    QVERIFY(text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n"));
    QVERIFY(text.contains("\nLicense: Expat\n"));
    // The libraries it links are named as dependencies, not as bundled code.
    for (const char* library : {"Qt 6", "QtKeychain", "SQLite", "libcurl"})
        QVERIFY2(text.contains(library), library);
}

void TestPackage::settingsFolderBelongsToRoot()
{
    // The administrator's folder: root's, so that no service user of a start before it was made
    // owns it, and dpkg takes it away with the package when it is empty.
    const Run contents = run(u"dpkg-deb"_s, {u"--contents"_s, package(u"cidrelayd"_s)});
    const QRegularExpression folder(u"^drwxr-xr-x root/root +0 .* \\./etc/cidrelay/$"_s,
                                    QRegularExpression::MultilineOption);
    QVERIFY2(contents.output.contains(folder), qPrintable(contents.output));
}

void TestPackage::unitsAreHandledByDebhelper()
{
    QTemporaryDir control;
    QCOMPARE(run(u"dpkg-deb"_s, {u"--control"_s, package(u"cidrelayd"_s), control.path()}).exitCode,
             0);
    const auto script = [&control](const QString& name) {
        QFile file(control.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    for (const QString& name : {u"postinst"_s, u"prerm"_s, u"postrm"_s})
        QVERIFY2(QFileInfo(control.filePath(name)).isExecutable(), qPrintable(name));
    const QString postinst = script(u"postinst"_s);
    // Never enabled or started by the install; restarted after an upgrade only when it ran;
    // a unit left masked by an earlier removal is unmasked.
    QVERIFY2(postinst.contains(u"deb-systemd-helper unmask 'cidrelayd.service'"_s),
             qPrintable(postinst));
    QVERIFY2(postinst.contains(u"deb-systemd-invoke try-restart 'cidrelayd.service'"_s),
             qPrintable(postinst));
    QVERIFY2(!postinst.contains(u"deb-systemd-helper enable"_s) ||
                 postinst.contains(u"was-enabled"_s),
             qPrintable(postinst));
    QVERIFY2(!postinst.contains(u"_dh_action=start"_s), qPrintable(postinst));
    QVERIFY2(!postinst.contains(u"deb-systemd-invoke start"_s), qPrintable(postinst));
    // Stopped on removal; a removal never disables, so a reinstall keeps it enabled.
    const QString prerm = script(u"prerm"_s);
    QVERIFY2(prerm.contains(u"deb-systemd-invoke stop 'cidrelayd.service'"_s), qPrintable(prerm));
    const QString postrm = script(u"postrm"_s);
    QVERIFY2(!postrm.contains(u"disable"_s), qPrintable(postrm));
    // Purge takes the service's state with it.
    QVERIFY2(postrm.contains(u"rm -rf \"$DPKG_ROOT/var/lib/private/cidrelay\""_s),
             qPrintable(postrm));
    QVERIFY2(postrm.contains(u"deb-systemd-helper purge 'cidrelayd.service'"_s),
             qPrintable(postrm));
}

void TestPackage::debugSymbolsComeApart()
{
    for (const QString& name : {u"cidrelay"_s, u"cidrelayd"_s}) {
        const QString symbols = package(name + u"-dbgsym"_s);
        QVERIFY2(!symbols.isEmpty(), qPrintable(name + u"-dbgsym is missing"_s));
        const QString program = unpacked(name) + u"/usr/bin/"_s + name;
        const Run sections = run(u"objdump"_s, {u"--section-headers"_s, program});
        QCOMPARE(sections.exitCode, 0);
        QVERIFY2(!sections.output.contains(u" .debug_info "_s), qPrintable(sections.output));
        QVERIFY2(!sections.output.contains(u" .comment "_s), qPrintable(sections.output));
        QVERIFY2(sections.output.contains(u" .gnu_debuglink "_s) ||
                     sections.output.contains(u" .note.gnu.build-id "_s),
                 qPrintable(sections.output));
    }
}

CIDRELAY_TEST_MAIN(TestPackage)
#include "tst_package.moc"
