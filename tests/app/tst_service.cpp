// SPDX-License-Identifier: MIT
// cidrelayd and cidrelay-sim as real processes: no display, no session bus, a loopback HTTP
// service, a settings file of their own.
#include "common/sqliteconnection.h"
#include "forwarding/httpdelivery.h"
#include "httprecorder.h"
#include "program.h"
#include "recordlines.h"
#include "settingsfile.h"
#include "sqlitefiles.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <memory>
#include <optional>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Sends a call record with `phone` from the loopback address `from` to `port`.
void sendCallFrom(const QString& from, quint16 port, const QByteArray& phone)
{
    // Binding to `from` makes it the source address the service sees, so one test can pose as
    // several senders; port 0 lets the system pick a free port. A failed check here returns from
    // this helper alone, and the calling test goes on to its next line.
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(from), 0));
    // The seven spaces pad the eight characters that callers pass as `phone` to 15, which keeps
    // CALLER at the same column in each record. A phone of another length would shift the name.
    const QByteArray datagram =
        "^^<U>000001$01 I S 0000 G A1 01/01 12:00 PM " + phone + "       CALLER\r\n";
    QCOMPARE(sender.writeDatagram(datagram, QHostAddress::LocalHost, port), datagram.size());
}

// The datagrams the kernel dropped for the UDP socket bound to `port`, as /proc shows them;
// nothing when no such socket is found.
std::optional<quint64> kernelDropsOn(quint16 port)
{
    // The tables print a local address as hex address, colon and four upper-case hex digits of the
    // port: 5060 becomes ":13C4" and 80 becomes ":0050". The zero padding and toUpper() are both
    // needed for the text to match.
    const QString local = u":%1"_s.arg(port, 4, 16, QChar(u'0')).toUpper();
    // A socket bound to the IPv6 wildcard address also takes IPv4 datagrams, yet is listed in udp6
    // alone, so both tables are searched. A table that cannot be opened, as on a machine without
    // IPv6, is passed over.
    for (const QString& table : {u"/proc/net/udp6"_s, u"/proc/net/udp"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList rows = QString::fromLatin1(file.readAll()).split(u'\n');
        // The first row holds the column headings and is skipped.
        for (const QString& row : rows.mid(1)) {
            // Columns are padded with runs of spaces, which simplified() folds into one so that
            // the field numbers hold. The empty row after the final line break yields a single
            // field and fails the size check below.
            const QStringList fields = row.simplified().split(u' ');
            // Field 1 is the local address; testing that field alone keeps a socket which merely
            // has this port as its remote end from matching. The drop counter is the last column,
            // and it counts from the creation of the socket.
            if (fields.size() > 2 && fields.at(1).endsWith(local))
                return fields.last().toULongLong();
        }
    }
    return std::nullopt;
}

// A service manager's notification socket: collects every datagram sent to it.
class NotifySocket
{
public:
    // Binds the socket at once, so a process started later finds it. A failure leaves the object
    // without a notifier, and isBound() tells the test.
    explicit NotifySocket(const QString& path) : m_path(path)
    {
        // SOCK_NONBLOCK is what ends the read loop below: once the queue is empty recv() returns
        // -1 instead of blocking the test. SOCK_CLOEXEC keeps the descriptor out of the processes
        // the tests start.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // At most one byte less than the field is copied into the zeroed address, so the path
        // keeps its terminating null.
        std::memcpy(address.sun_path, name.constData(),
                    std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        m_bound =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!m_bound)
            return;
        // Reading is driven by the event loop of the test's thread, so messages() grows only while
        // the test processes events, as the QTRY macros do between their attempts. A plain QVERIFY
        // sees just what has been read up to then.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            char buffer[4096];
            // One activation may stand for several queued datagrams, so the loop reads until
            // recv() fails. A size of 0 is an empty datagram, not an end, and is kept as an empty
            // message.
            for (ssize_t size; (size = ::recv(m_fd, buffer, sizeof buffer, 0)) >= 0;)
                m_messages.append(QByteArray(buffer, size));
        });
    }
    ~NotifySocket()
    {
        // The notifier has to go before the descriptor is closed; otherwise it would watch a
        // closed number, which the system may hand out again to another file.
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }
    QString path() const { return m_path; }
    // Hands out a copy of the list as it stands; later datagrams do not show in it.
    QList<QByteArray> messages() const { return m_messages; }
    // The index of the first message from `from` on that holds the assignment `line`, or -1.
    qsizetype find(const QByteArray& line, qsizetype from = 0) const
    {
        // A datagram may carry several assignments, one per line, and `line` must equal one of
        // them whole: "READY=1" is found in "READY=1\nSTATUS=..." but "READY" is not. A `from` at
        // or past the end gives -1.
        for (qsizetype i = from; i < m_messages.size(); ++i)
            if (m_messages[i].split('\n').contains(line))
                return i;
        return -1;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // In order of arrival and only ever appended to, so an index taken earlier still points to the
    // same message and comparing two indexes compares times of arrival.
    QList<QByteArray> m_messages;
};

// The user and group the second relay of another user runs as.
const QStringList asAnotherUser = {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};

// Whether this test may start a process as another user: asked of the system by trying, since a
// user id of 0 does not carry that power in every user namespace, nor only a user id of 0 does.
bool canRunAsAnotherUser()
{
    // Runs `true` through setpriv with the very options the real test uses. A missing setpriv, a
    // refusal and a hang of ten seconds each count as "no", so the caller can skip instead of
    // failing.
    QProcess probe;
    probe.start(u"setpriv"_s, asAnotherUser + QStringList{u"true"_s});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

} // namespace

// Each test function writes a settings file, starts cidrelayd as a child process, sends it
// datagrams over loopback, and judges it by three things: its printed output, the requests that
// reach m_web, and the files it leaves under m_home. The service works at its own pace, so a test
// first waits with a QTRY macro for something that proves the work done, then checks exact counts.
// Output accumulates over a run, hence the counts that rise from step to step.
class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files, port or requests of another.
    void init();
    void storesAndForwardsWithoutDisplayOrSession();
    void hangUpLoadsTheSettingsAgain();
    void credentialsDirectorySuppliesThePassword();
    void noPasswordAnywhereSaysSo();
    void recordsThatCannotBeForwardedAreSaid_data();
    void recordsThatCannotBeForwardedAreSaid();
    void unusableUrlIsSaidOncePerCauseWithoutTheCall();
    void eachAnswerComesAfterItsRecordIsLogged();
    void killedDuringABurstLeavesEveryCallInTheLedger();
    void onlyAllowedSendersAndHangUpChangesThem();
    void kernelDropsAreToldAsTheKernelCountsThem();
    void reportsItsHealthToTheServiceManager();
    void simulatorListensAndTellsWhatArrived();
    void helpAndVersionNeedNothing_data();
    void helpAndVersionNeedNothing();
    void linksNoQtGui();
    void systemdUnitsVerify_data();
    void systemdUnitsVerify();
    void systemdUnitsAreConfined_data();
    void systemdUnitsAreConfined();
    void newFilesAreTheUsersAlone();
    void filesOthersMayReadAreSaid_data();
    void filesOthersMayReadAreSaid();
    void secondRelayOnOneCallLogEnds_data();
    void secondRelayOnOneCallLogEnds();
    void otherProgramsUseTheCallLogBetweenRecords();

private:
    // Starts cidrelayd with the settings `content` and waits until it listens.
    void startService(Program& service, const QByteArray& content);
    // Gives the running service the settings `content` and waits until it has loaded them.
    void reloadService(Program& service, const QByteArray& content);
    // Runs cidrelay-sim against m_port until it exits. The records have then been sent but not
    // necessarily handled, so callers wait for their effect on the service.
    void simulate(const QStringList& arguments);
    QString documentsCallLog() const { return m_home->filePath(u"Documents/database.sqlite"_s); }
    QString deliveryLedger() const
    {
        return m_home->filePath(u".local/state/cidrelay/deliveries.sqlite"_s);
    }

    // The home directory of the service under test. Replacing it in init() deletes the previous
    // one together with its call log and ledger.
    std::unique_ptr<QTemporaryDir> m_home;
    // Lies in m_home, but no file exists there until startService() or the test itself writes it.
    QString m_settings;
    // Handed to a Program when that is constructed, so a test that adds variables inserts them
    // first. init() builds it anew, which keeps such additions out of the next test.
    QProcessEnvironment m_environment;
    // Found free in init() but not held, so that the service, or the simulator in listen mode, can
    // bind it.
    quint16 m_port = 0;
    std::unique_ptr<HttpRecorder> m_web;
};

void TestService::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_settings = m_home->filePath(u"service.conf"_s);
    m_port = freeUdpPort();
    m_web = std::make_unique<HttpRecorder>();
    m_environment = serviceEnvironment(m_home->path());
}

void TestService::startService(Program& service, const QByteArray& content)
{
    // The settings must be complete on disk before the process starts, since it reads them at its
    // start. Opening an existing file with Truncate keeps its permissions, which
    // filesOthersMayReadAreSaid() relies on.
    QFile file(m_settings);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    service.start(QStringLiteral(CIDRELAYD_PATH),
                  {u"--settings"_s, m_settings, u"--port"_s, QString::number(m_port)});
    // UDP has no retry: a record sent before the socket is bound would be lost and the test would
    // wait for it in vain. That is why tests send only after this line is printed.
    QTRY_VERIFY2(service.output().contains(u"Listening for caller-ID records"_s),
                 qPrintable(service.output()));
}

void TestService::reloadService(Program& service, const QByteArray& content)
{
    // The line stays in the output from earlier reloads, so its mere presence proves nothing. In
    // unusableUrlIsSaidOncePerCauseWithoutTheCall() the third reload finds a count of 2 and waits
    // for 3. Only after that do records meet the new settings.
    const qsizetype loadedBefore = service.output().count(u"Settings loaded again"_s);
    writeSettingsFileAt(m_settings, content);
    service.signal(SIGHUP);
    QTRY_COMPARE(service.output().count(u"Settings loaded again"_s), loadedBefore + 1);
}

void TestService::simulate(const QStringList& arguments)
{
    QProcess simulator;
    simulator.start(QStringLiteral(CIDRELAY_SIM_PATH),
                    QStringList{u"--port"_s, QString::number(m_port)} + arguments);
    QVERIFY(simulator.waitForFinished(10000));
    QCOMPARE(simulator.exitCode(), 0);
}

void TestService::storesAndForwardsWithoutDisplayOrSession()
{
    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                          "supplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?l=%Line&p=%Phone&n=%Name\"\n");
    simulate({u"--count"_s, u"5"_s, u"--number"_s, u"555-0142"_s, u"--name"_s, u"ANN LEE"_s});
    QTRY_COMPARE(m_web->requests().size(), 5);
    // The phone field goes out with its padding: eight characters and seven spaces, each space
    // encoded as %20. The name carries no trailing spaces.
    QCOMPARE(m_web->requests().first().target,
             "/in?l=01&p=555-0142%20%20%20%20%20%20%20&n=ANN%20LEE");
    // The request and the row in the call log come about independently, so five requests do not
    // prove five rows; this needs a wait of its own.
    QTRY_COMPARE(service.output().count(u"Inserted to log."_s), 5);

    service.signal(SIGTERM);
    // A process killed by an unhandled SIGTERM would be reported as CrashExit; NormalExit with
    // code 0 shows that the service caught the signal and shut down by itself.
    QVERIFY(service.process().waitForFinished(10000));
    QCOMPARE(service.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process().exitCode(), 0);
    QVERIFY(QFile::exists(documentsCallLog()));
    // It never writes the settings.
    QVERIFY(!QFile::exists(m_home->filePath(u".config/cidrelay/cidrelay.conf"_s)));
}

void TestService::hangUpLoadsTheSettingsAgain()
{
    Program service(m_environment);
    // QString::arg() replaces only % followed by a digit, so %1 takes the path while %Line passes
    // through untouched for the service to fill in.
    const QByteArray settings = "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                                m_web->baseUrl().toUtf8() + "/%1?l=%Line\"\n";
    startService(service, QString::fromUtf8(settings).arg(u"first"_s).toUtf8());
    simulate({u"--line"_s, u"01"_s});
    // Waiting for the first request before the reload makes sure that the first record was handled
    // under the first URL.
    QTRY_COMPARE(m_web->requests().size(), 1);

    reloadService(service, QString::fromUtf8(settings).arg(u"second"_s).toUtf8());
    simulate({u"--line"_s, u"02"_s});
    QTRY_COMPARE(m_web->requests().size(), 2);
    QCOMPARE(m_web->requests().at(0).target, "/first?l=01");
    QCOMPARE(m_web->requests().at(1).target, "/second?l=02");
}

// The file named "password" in CREDENTIALS_DIRECTORY wins over the password in the settings, and
// its final line break is not part of the password.
void TestService::credentialsDirectorySuppliesThePassword()
{
    QTemporaryDir credentials;
    QFile password(credentials.filePath(u"password"_s));
    QVERIFY(password.open(QIODevice::WriteOnly));
    // The colon inside the password is deliberate: in Basic authentication only the first colon
    // separates the user name, so "counter:s3cret:pw" must be encoded as it stands.
    password.write("s3cret:pw\n");
    password.close();
    m_environment.insert(u"CREDENTIALS_DIRECTORY"_s, credentials.path());

    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nusing_auth=true\n"
                          "username=counter\nsupplied_url=\"" +
                              m_web->baseUrl().toUtf8() +
                              "/in?l=%Line\"\n"
                              "password=\"not this one\"\n");
    simulate({});
    QTRY_COMPARE(m_web->requests().size(), 1);
    QCOMPARE(m_web->requests().first().method, "GET");
    QCOMPARE(m_web->requests().first().header("Authorization"),
             "Basic " + QByteArray("counter:s3cret:pw").toBase64());
    QVERIFY(!service.output().contains(u"No password"_s));
}

// Without a password the record is still sent, with an empty one after the colon, and the lack of
// it is printed once.
void TestService::noPasswordAnywhereSaysSo()
{
    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nusing_auth=true\n"
                          "username=counter\nsupplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?l=%Line\"\n");
    simulate({});
    QTRY_COMPARE(m_web->requests().size(), 1);
    QCOMPARE(m_web->requests().first().header("Authorization"),
             "Basic " + QByteArray("counter:").toBase64());
    QCOMPARE(service.output().count(u"No password for the authentication"_s), 1);
}

namespace {

// The values of one column of the delivery ledger, oldest entry first; nothing when it cannot
// be read.
QStringList ledgerColumn(const QString& path, const QString& column)
{
    // The ledger is read while the service may be writing it, or before it has been created. A
    // failed open or query gives an empty list, which lets callers poll with QTRY until the rows
    // are there.
    SqliteConnection ledger(path);
    if (!ledger.open(SqliteConnection::OpenMode::ExistingOnly))
        return {};
    // `column` is put into the SQL as text, so an expression works as well as a name: "parked IS
    // NOT NULL" yields "1" or "0" for each row. It must come from the test's own literals.
    // Ordering by id gives the order in which the entries were made.
    const std::optional<QList<SqlRow>> rows =
        ledger.query(u"SELECT %1 AS value FROM deliveries ORDER BY id"_s.arg(column), {});
    QStringList values;
    for (const SqlRow& row : rows.value_or(QList<SqlRow>()))
        values.append(row.text(u"value"_s).value_or(QString()));
    return values;
}

} // namespace

void TestService::recordsThatCannotBeForwardedAreSaid_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("line");
    // A file that parses, with the key every save writes, and nothing of use.
    QByteArray garbage = "using_supplied_url=";
    // The key takes 19 bytes and the loop adds 38 more. Each lies between 128 and 255 (the first
    // are 139, 176 and 213), so none is a line break, a quote or another ASCII character that
    // would give the file more structure than its one key.
    for (int i = 0; garbage.size() < 57; ++i)
        garbage.append(char(128 + (i * 37 + 11) % 128));
    QTest::newRow("garbage settings file")
        << garbage << u"Records are not forwarded: the supplied URL is empty."_s;
    QTest::newRow("supplied URL without a question mark")
        << QByteArray("[General]\nusing_supplied_url=true\nsupplied_url=http://127.0.0.1:9/in\n")
        << u"Records are not forwarded: the supplied URL has no \"?\" before the values to fill "
           u"in."_s;
}

void TestService::recordsThatCannotBeForwardedAreSaid()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
    Program service(m_environment);
    startService(service, settings);
    // Said at start, and not again for each record while the reason stays.
    QTRY_VERIFY2(service.output().contains(line), qPrintable(service.output()));
    // Two records, so that a line repeated for each record would show up in the count; the count
    // is taken only after both are in the call log.
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0100");
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0101");
    QTRY_COMPARE(service.output().count(u"Inserted to log."_s), 2);
    QCOMPARE(service.output().count(line), 1);

    // A usable URL loaded again: nothing more is said of it, and records go out.
    reloadService(service, "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                               m_web->baseUrl().toUtf8() + "/in?l=%Line\"\n");
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0102");
    QTRY_COMPARE(m_web->requests().size(), 1);
    // Counts the common start of the line, whatever reason follows, so a different complaint after
    // the reload would be noticed too.
    QCOMPARE(service.output().count(u"Records are not forwarded"_s), 1);
}

void TestService::unusableUrlIsSaidOncePerCauseWithoutTheCall()
{
    const QByteArray badHost = "[General]\nusing_supplied_url=true\n"
                               "supplied_url=\"http://bad host/in?p=%Phone&n=%Name\"\n";
    const QString hostLine = u"Records are not forwarded: the supplied URL cannot be used: The URL "
                             u"is not valid: Invalid hostname (contains invalid characters)."_s;
    // Returns the matching lines in the order printed, so that one comparison checks the number,
    // the wording and the order of the causes.
    const auto notForwardedLines = [](const Program& service) {
        return service.output().split(u'\n').filter(u"Records are not forwarded"_s);
    };
    Program service(m_environment);
    startService(service, badHost);
    QTRY_VERIFY2(service.output().contains(hostLine), qPrintable(service.output()));
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0177");
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0178");
    // One failure is printed per record, and the count runs over the whole test: 2 here, 3 after
    // the ftp URL, 4 after the bad host returns. Reaching it shows that the record has been tried,
    // so the lines about the cause can be compared.
    QTRY_COMPARE(service.output().count(u"Error posting to Cloud."_s), 2);
    QCOMPARE(notForwardedLines(service), QStringList{hostLine});

    // Another cause is said once in its turn.
    reloadService(service, "[General]\nusing_supplied_url=true\n"
                           "supplied_url=\"ftp://127.0.0.1/in?p=%Phone\"\n");
    const QString schemeLine = u"Records are not forwarded: the supplied URL cannot be used: "
                               u"Unsupported URL scheme \"ftp\"."_s;
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0179");
    QTRY_COMPARE(service.output().count(u"Error posting to Cloud."_s), 3);
    QCOMPARE(notForwardedLines(service), (QStringList{hostLine, schemeLine}));

    // Mended, the first cause that comes back is said again.
    reloadService(service, "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                               m_web->baseUrl().toUtf8() + "/in?p=%Phone\"\n");
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0180");
    // The delivered request is the proof that the URL worked again, which is what makes the return
    // of the bad host news to be told.
    QTRY_COMPARE(m_web->requests().size(), 1);
    reloadService(service, badHost);
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0181");
    QTRY_COMPARE(service.output().count(u"Error posting to Cloud."_s), 4);
    QCOMPARE(notForwardedLines(service), (QStringList{hostLine, schemeLine, hostLine}));
    // The URL filled in with a call is printed nowhere: the failure lines name the cause too.
    QVERIFY2(!service.output().contains(u"p=555-01"_s), qPrintable(service.output()));
    QVERIFY(!service.output().contains(u"source was"_s));
}

void TestService::eachAnswerComesAfterItsRecordIsLogged()
{
    // The service answers at once; the call log writes its rows on a thread of its own, and
    // gathers those that come close together.
    m_web->setEchoTarget();
    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                          "supplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?p=%Phone\"\n");
    // The records are sent without waiting in between, so that several are under way at once and
    // an answer has the chance to overtake its row.
    constexpr int records = 20;
    QStringList answers;
    QUdpSocket unit;
    for (int record = 0; record < records; ++record) {
        unit.writeDatagram(numberedCallRecord(record), QHostAddress::LocalHost, m_port);
        answers.append(answerToNumberedCall(record));
    }
    // Splits the output afresh at each call, since it grows while the test waits. Whole lines are
    // compared, so the answer to one call cannot be mistaken for the start of another.
    const auto printed = [&] { return service.output().split(u'\n'); };
    QTRY_VERIFY2(std::ranges::all_of(
                     answers, [&](const QString& answer) { return printed().contains(answer); }),
                 qPrintable(service.output()));
    QCOMPARE(m_web->requests().size(), records);
    // Needs no wait: the last answer has been printed, and each answer must come after its own
    // row, so all 20 rows have to be there. A missing one is a fault of the order under test.
    QCOMPARE(printed().count(u"Inserted to log."_s), records);
    const QStringList faults = answersBeforeTheirRows(printed(), answers);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
}

void TestService::killedDuringABurstLeavesEveryCallInTheLedger()
{
    // The service hangs: when the relay is killed, requests wait for their answers, in memory
    // and parked in the ledger.
    m_web->setSilent(true);
    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nusing_deluxe_unit=true\n"
                          "supplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?l=%Line&n=%Name\"\n");
    // The 500 on top of both limits are the calls that find no room in memory, so exactly 500
    // entries must be parked in the ledger.
    constexpr int calls = HttpDelivery::maxInFlightPerHost + HttpDelivery::maxWaitingInMemory + 500;
    constexpr int slice = 250;
    QStringList records;
    QUdpSocket unit;
    for (int call = 0; call < calls; ++call) {
        // The expected text is what follows the "$" of the datagram, without the header and the
        // line ending, for that is what the ledger stores. The running number makes each record
        // distinct, so lost, doubled and swapped entries all show.
        records.append(u"01 I S 0000 G A1 01/01 12:00 PM 555-0100       CALL %1"_s.arg(call));
        unit.writeDatagram("^^<U>000001$" + records.last().toLatin1() + "\r\n",
                           QHostAddress::LocalHost, m_port);
        // In slices the socket's buffer holds whatever the machine's load.
        if ((call + 1) % slice == 0)
            QTRY_COMPARE_WITH_TIMEOUT(service.output().count(u"Inserted to log."_s), call + 1,
                                      30000);
    }
    // Also covers the last calls when their number is no multiple of the slice, since the loop
    // above waits only at full slices.
    QTRY_COMPARE_WITH_TIMEOUT(ledgerColumn(deliveryLedger(), u"record"_s).size(), calls, 30000);
    // With no answer coming, no request finishes and makes way for another, so the requests stay
    // at the limit per host.
    QCOMPARE(m_web->requests().size(), HttpDelivery::maxInFlightPerHost);
    // Those past the ones under way and the ones waiting in memory wait only in the ledger.
    QCOMPARE(ledgerColumn(deliveryLedger(), u"parked IS NOT NULL"_s).count(u"1"_s),
             calls - HttpDelivery::maxInFlightPerHost - HttpDelivery::maxWaitingInMemory);
    // SIGKILL cannot be caught: nothing is tidied up or written at the end, and what the ledger
    // holds now was there beforehand. As no request was answered, each entry must still be
    // pending.
    service.signal(SIGKILL);
    QVERIFY(service.process().waitForFinished(10000));
    QCOMPARE(ledgerColumn(deliveryLedger(), u"record"_s), records);
    QCOMPARE(ledgerColumn(deliveryLedger(), u"state"_s), QStringList(calls, u"pending"_s));

    Program restarted(m_environment);
    // Settings without a URL: the restarted relay forwards nothing, so the change of state comes
    // from its start alone.
    startService(restarted, "[General]\n");
    const QString interrupted = u"Deliveries left pending by a run that did not end normally: "
                                u"%1, now marked interrupted in %2."_s.arg(calls)
                                    .arg(deliveryLedger());
    QTRY_VERIFY2(restarted.output().contains(interrupted), qPrintable(restarted.output()));
    QCOMPARE(ledgerColumn(deliveryLedger(), u"record"_s), records);
    QCOMPARE(ledgerColumn(deliveryLedger(), u"state"_s), QStringList(calls, u"interrupted"_s));
    restarted.signal(SIGTERM);
    QVERIFY(restarted.process().waitForFinished(10000));
    // Taken after the process has ended, when no more output can follow; the single line holds the
    // word once.
    QCOMPARE(restarted.output().count(u"interrupted"_s), 1);
}

void TestService::onlyAllowedSendersAndHangUpChangesThem()
{
    Program service(m_environment);
    // The two-argument form of arg() fills %1 and %2 in one pass, so nothing inside the inserted
    // URL is taken for a place marker, and %Phone stays.
    const QString settings =
        u"[General]\nusing_supplied_url=true\nsupplied_url=\"%1/in?p=%Phone\"\n"
        u"allowed_senders=\"%2\"\n"_s;
    startService(service, settings.arg(m_web->baseUrl(), u"127.0.0.2"_s).toUtf8());
    QTRY_VERIFY(service.output().contains(
        u"Datagrams are accepted only from 127.0.0.2 (allowed_senders).\n"_s));
    // The sender to be refused goes first. One socket is read in order, so when the request for
    // 555-0002 arrives the refusal has already been decided, and a wrongly accepted 555-0001 would
    // have come in as the first request.
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0001");
    sendCallFrom(u"127.0.0.2"_s, m_port, "555-0002");
    QTRY_COMPARE(m_web->requests().size(), 1);
    QVERIFY(m_web->requests().at(0).target.startsWith("/in?p=555-0002"));
    QVERIFY(service.output().contains(
        u"Refused a datagram from 127.0.0.1: the sender is not in allowed_senders.\n"_s));

    reloadService(service, settings.arg(m_web->baseUrl(), u"127.0.0.1"_s).toUtf8());
    QVERIFY(service.output().contains(
        u"Datagrams are accepted only from 127.0.0.1 (allowed_senders).\n"_s));
    // The same two senders with their roles swapped, again the refused one first: this shows that
    // the reload both removed the old address and added the new one.
    sendCallFrom(u"127.0.0.2"_s, m_port, "555-0003");
    sendCallFrom(u"127.0.0.1"_s, m_port, "555-0004");
    QTRY_COMPARE(m_web->requests().size(), 2);
    QVERIFY(m_web->requests().at(1).target.startsWith("/in?p=555-0004"));
    QTRY_VERIFY(service.output().contains(
        u"Refused a datagram from 127.0.0.2: the sender is not in allowed_senders.\n"_s));
    // The refused records were neither logged nor forwarded (the call log may write after the
    // request went out).
    QTRY_COMPARE(service.output().count(u"Inserted to log."_s), 2);
}

void TestService::kernelDropsAreToldAsTheKernelCountsThem()
{
    Program service(m_environment);
    startService(service, "[General]\n");
    // Stopped, the service reads nothing: a burst overflows its receive buffer.
    service.signal(SIGSTOP);
    // A full receive buffer on loopback discards datagrams without an error to the sender, so the
    // loop runs through. The content does not matter: the kernel counts a drop before anyone looks
    // at the data.
    QUdpSocket sender;
    for (int i = 0; i < 40000; ++i)
        sender.writeDatagram("x", QHostAddress::LocalHost, m_port);
    service.signal(SIGCONT);
    // No row for the port counts as 0 and fails here. Without at least one drop the comparison
    // below would have nothing to prove.
    QVERIFY2(kernelDropsOn(m_port).value_or(0) > 0,
             "the kernel shows no drops for the service's socket");
    // Every drop is told, at most a line a second: the last line holds the kernel's count.
    const auto toldAsTheKernelCounts = [&] {
        // The kernel's count is read again at each attempt, so drops that are added later are
        // expected as well. Comparing the total since start makes it irrelevant how the service
        // spread the drops over its lines.
        return service.output().contains(
            u"(%1 since start): the UDP receive buffer was full.\n"_s.arg(
                kernelDropsOn(m_port).value_or(0)));
    };
    QTRY_VERIFY2(toldAsTheKernelCounts(),
                 qPrintable(u"%1 dropped, as the kernel counts; the service said:\n%2"_s
                                .arg(kernelDropsOn(m_port).value_or(0))
                                .arg(service.output())));
}

void TestService::reportsItsHealthToTheServiceManager()
{
    // A build without libsystemd sends no notifications, and the waits below could only time out.
    if (!CIDRELAYD_NOTIFIES)
        QSKIP("cidrelayd was built without libsystemd");
    NotifySocket manager(m_home->filePath(u"notify"_s));
    QVERIFY(manager.isBound());
    m_environment.insert(u"NOTIFY_SOCKET"_s, manager.path());
    // A ping every 100 ms.
    m_environment.insert(u"WATCHDOG_USEC"_s, u"200000"_s);

    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?l=%Line\"\n");
    QTRY_VERIFY(manager.find("READY=1") >= 0);
    // Readiness and the first status must come in one datagram, so the status is looked for in the
    // message that holds READY=1 and not in the whole list.
    const QByteArray ready = manager.messages().at(manager.find("READY=1"));
    QVERIFY2(
        ready.contains("STATUS=Since start: 0 received, 0 forwarded, 0 failed, 0 not forwarded."),
        ready.constData());

    simulate({});
    QTRY_COMPARE(m_web->requests().size(), 1);
    // However soon it follows the status before, the new one comes.
    const auto deliveredOnce = [&manager] {
        // messages() returns a new list at each call, so it is kept in a variable: begin and end
        // taken from two calls would belong to different lists.
        const QList<QByteArray> messages = manager.messages();
        // The time and the duration vary from run to run, so the text is checked before and after
        // them only.
        return std::any_of(messages.cbegin(), messages.cend(), [](const QByteArray& message) {
            return message.startsWith(
                       "STATUS=Since start: 1 received, 1 forwarded, 0 failed, 0 not forwarded. "
                       "Last delivery at ") &&
                   message.contains(": status 200 in ");
        });
    };
    QTRY_VERIFY2(deliveredOnce(), manager.messages().join(" | ").constData());
    // Compares whole messages, so it counts pings sent on their own. Three of them show that
    // pinging goes on and is not a single message at start.
    QTRY_VERIFY(manager.messages().count("WATCHDOG=1") >= 3);

    // Marks the end of what came before the signal, so that the READY=1 of the start is not taken
    // for the one that ends the reload.
    const qsizetype beforeHangUp = manager.messages().size();
    service.signal(SIGHUP);
    QTRY_VERIFY(manager.find("RELOADING=1", beforeHangUp) >= 0);
    const qsizetype reloading = manager.find("RELOADING=1", beforeHangUp);
    // systemd expects the time stamp in the same message as RELOADING=1, to tell this reload from
    // an earlier one; the leading line break checks that it is an assignment of its own.
    QVERIFY(manager.messages().at(reloading).contains("\nMONOTONIC_USEC="));
    // Strictly after: a message that said both RELOADING=1 and READY=1 would not pass.
    QTRY_VERIFY(manager.find("READY=1", reloading) > reloading);
    QTRY_VERIFY(service.output().contains(u"Settings loaded again"_s));

    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(10000));
    QCOMPARE(service.process().exitCode(), 0);
    // The datagram was sent before the process ended, but this side reads it only when events are
    // processed, hence a wait even though the sender is gone.
    QTRY_VERIFY(manager.find("STOPPING=1") >= 0);
    QVERIFY(manager.find("STOPPING=1") > manager.find("READY=1", reloading));
}

void TestService::simulatorListensAndTellsWhatArrived()
{
    // Here the simulator takes the place of the service on m_port. With a count of 3 it ends by
    // itself after the third datagram, which is what the test waits for.
    Program listener(m_environment);
    listener.start(QStringLiteral(CIDRELAY_SIM_PATH),
                   {u"listen"_s, u"--port"_s, QString::number(m_port), u"--count"_s, u"3"_s});
    QTRY_VERIFY(listener.output().contains(u"Listening on UDP port"_s));
    // The unit number starts with a zero byte and has one above 127, which would be cut or altered
    // if it were handled as a C string or as plain text. simulate() returns after the sender has
    // exited, so the datagrams arrive in the order of these calls.
    simulate({u"--unit-hex"_s, u"0081ff010203"_s});
    simulate({u"--detail"_s});
    QUdpSocket junk;
    junk.writeDatagram("hello, not a record", QHostAddress::LocalHost, m_port);
    QVERIFY(listener.process().waitForFinished(10000));
    const QStringList lines = listener.output().split(u'\n');
    const QStringList kinds = lines.filter(u"bytes: "_s);
    QCOMPARE(kinds.size(), 3);
    QVERIFY2(kinds[0].endsWith(u": call record"_s), qPrintable(kinds[0]));
    QVERIFY2(kinds[1].endsWith(u": line-status record"_s), qPrintable(kinds[1]));
    QVERIFY2(kinds[2].endsWith(u": neither a call record nor a line-status record"_s),
             qPrintable(kinds[2]));
    // The binary unit number, as the header's bytes.
    QVERIFY(lines.filter(u"header (hex): 5e 5e 3c 55 3e 00 81 ff 01 02 03 3c 53 3e"_s).size() == 1);
    // The doubled backslashes are C++ escapes: the listener prints a literal \x00 and so on for
    // bytes that are not printable.
    QVERIFY(listener.output().contains(u"text: ^^<U>\\x00\\x81\\xff\\x01\\x02\\x03<S>"_s));
}

void TestService::helpAndVersionNeedNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cidrelayd --help")
        << QStringLiteral(CIDRELAYD_PATH) << u"--help"_s << u"--settings <FILE>"_s;
    QTest::newRow("cidrelayd --version") << QStringLiteral(CIDRELAYD_PATH) << u"--version"_s
                                         << u"cidrelayd %1"_s.arg(QStringLiteral(CIDRELAY_VERSION));
    QTest::newRow("cidrelay-sim --help")
        << QStringLiteral(CIDRELAY_SIM_PATH) << u"--help"_s << u"--broadcast"_s;
}

// The home is new and holds no settings file, and no port is given: both options must print their
// text and exit with 0 regardless.
void TestService::helpAndVersionNeedNothing()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    Program process(m_environment);
    process.start(program, {option});
    QVERIFY(process.process().waitForFinished(10000));
    QCOMPARE(process.process().exitCode(), 0);
    QVERIFY2(process.output().contains(expected), qPrintable(process.output()));
}

void TestService::linksNoQtGui()
{
    // ldd also lists what the libraries need in turn, so a Qt GUI library pulled in indirectly is
    // found as well.
    QProcess ldd;
    ldd.start(u"ldd"_s, {QStringLiteral(CIDRELAYD_PATH)});
    QVERIFY(ldd.waitForFinished(10000));
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    // Guards the check that follows: empty or failed output of ldd would contain no GUI library
    // either and would pass unnoticed.
    QVERIFY(libraries.contains(u"libQt6Core"_s));
    QVERIFY2(!libraries.contains(u"libQt6Gui"_s) && !libraries.contains(u"libQt6Widgets"_s),
             qPrintable(libraries));
}

void TestService::systemdUnitsVerify_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("user");
    QTest::newRow("system") << QStringLiteral(UNITS_DIR "/system/cidrelayd.service") << false;
    QTest::newRow("user") << QStringLiteral(UNITS_DIR "/user/cidrelayd.service") << true;
}

void TestService::systemdUnitsVerify()
{
    QFETCH(QString, unit);
    QFETCH(bool, user);
    // An empty runtime directory of its own gives the --user mode the XDG_RUNTIME_DIR it needs,
    // even where the test runs without a login session.
    QTemporaryDir runtime;
    QProcess verify;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    verify.setProcessEnvironment(environment);
    // Warnings go to standard error; merging the channels brings them into the output, which has
    // to be empty.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(u"systemd-analyze"_s, (user ? QStringList{u"--user"_s} : QStringList()) +
                                           QStringList{u"verify"_s, unit});
    QVERIFY2(verify.waitForStarted(10000), "systemd-analyze is missing");
    QVERIFY(verify.waitForFinished(30000));
    const QString output = QString::fromUtf8(verify.readAll());
    // systemd-analyze can print a warning about a unit and still exit with 0, so silence is
    // required besides the exit code.
    QVERIFY2(verify.exitCode() == 0 && output.trimmed().isEmpty(), qPrintable(output));
}

void TestService::systemdUnitsAreConfined_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("user");
    // The upper limit for the score of `systemd-analyze security`, which runs from 0 to 10, where
    // lower means more confined. The user unit is allowed more than the system unit.
    QTest::addColumn<double>("highestExposure");
    QTest::newRow("system") << QStringLiteral(UNITS_DIR "/system/cidrelayd.service") << false
                            << 2.0;
    QTest::newRow("user") << QStringLiteral(UNITS_DIR "/user/cidrelayd.service") << true << 5.0;
}

void TestService::systemdUnitsAreConfined()
{
    QFETCH(QString, unit);
    QFETCH(bool, user);
    QFETCH(double, highestExposure);
    QTemporaryDir runtime;
    QProcess analysis;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    analysis.setProcessEnvironment(environment);
    analysis.setProcessChannelMode(QProcess::MergedChannels);
    // With --offline=yes the unit file itself is judged, without asking a running service manager,
    // so the result does not depend on what is installed on the machine.
    analysis.start(u"systemd-analyze"_s,
                   (user ? QStringList{u"--user"_s} : QStringList()) +
                       QStringList{u"security"_s, u"--offline=yes"_s, u"--no-pager"_s, unit});
    if (!analysis.waitForStarted(10000))
        QSKIP("systemd-analyze is missing");
    QVERIFY(analysis.waitForFinished(30000));
    const QString output = QString::fromUtf8(analysis.readAll());
    // "→ Overall exposure level for cidrelayd.service: 1.1 OK"
    const QRegularExpressionMatch overall =
        QRegularExpression(u"Overall exposure level for cidrelayd\\.service: ([0-9.]+)"_s)
            .match(output);
    QVERIFY2(overall.hasMatch(), qPrintable(output));
    // For the line quoted above this gives 1.1, within the 2.0 allowed to the system unit.
    const double exposure = overall.captured(1).toDouble();
    qInfo("%s unit: exposure %.1f", user ? "user" : "system", exposure);
    QVERIFY2(exposure <= highestExposure, qPrintable(output));
}

void TestService::newFilesAreTheUsersAlone()
{
    // A mask that lets others read, as a login shell's often does: the service sets its own.
    const mode_t before = ::umask(022);
    // A child process inherits the mask at its start, so it must be in force during startService()
    // and can be put back afterwards. It belongs to the whole test process and would otherwise
    // affect later tests; a failed check inside startService() returns to here, so it is restored
    // then too.
    Program service(m_environment);
    startService(service, "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                              m_web->baseUrl().toUtf8() + "/in?l=%Line\"\n");
    ::umask(before);
    simulate({});
    QTRY_COMPARE(service.output().count(u"Inserted to log."_s), 1);
    // Masking with 07777 drops the bits for the file type. A path that cannot be examined gives
    // -1, which equals no mode, so a missing file fails the comparison.
    const auto modeOf = [](const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0
                   ? static_cast<int>(status.st_mode & 07777)
                   : -1;
    };
    // Under the inherited mask 022 a file created with 0666 would end up as 0644 and a folder
    // created with 0777 as 0755, so these values come from the service's own doing.
    QCOMPARE(modeOf(documentsCallLog()), 0600);
    QCOMPARE(modeOf(m_home->filePath(u"Documents"_s)), 0700);
    QCOMPARE(modeOf(m_home->filePath(u".local/state/cidrelay"_s)), 0700);
    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(10000));
    QCOMPARE(service.process().exitCode(), 0);
}

void TestService::filesOthersMayReadAreSaid_data()
{
    QTest::addColumn<bool>("passwordInSettings");
    QTest::newRow("settings with a password") << true;
    QTest::newRow("settings without a password") << false;
}

void TestService::filesOthersMayReadAreSaid()
{
    QFETCH(bool, passwordInSettings);
    QVERIFY(QDir(m_home->path()).mkdir(u"Documents"_s));
    // The call log has to exist before the start, since one the service creates itself would be
    // closed to others and there would be nothing to say.
    executeOnFile(documentsCallLog(), u"CREATE TABLE calls (id INTEGER PRIMARY KEY AUTOINCREMENT "
                                      u"NOT NULL,DateTime TEXT,Line TEXT,Type TEXT,Indicator "
                                      u"TEXT,Duration TEXT,Checksum TEXT,Rings TEXT,Number "
                                      u"TEXT,Name TEXT);"_s);
    // Corresponds to mode 0644. It is set explicitly on both files, so the mask of whoever runs
    // the tests has no influence.
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(documentsCallLog(), readable));
    Program service(m_environment);
    QFile settings(m_settings);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The file is created here only to receive its mode; startService() then replaces its content
    // and the mode stays.
    QVERIFY(settings.setPermissions(readable));
    settings.close();
    startService(service, passwordInSettings ? "[General]\npassword=\"secret\"\n"
                                             : "[General]\nusername=counter\n");
    QTRY_VERIFY(service.output().contains(u"No saved configuration"_s));
    // Every line of the start has been printed once the service has ended.
    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(20000));
    const QString output = service.output();
    QCOMPARE(output.count(u"%1 holds call records and other users may read it; \"chmod 600 %1\" "
                          u"makes it yours alone."_s.arg(documentsCallLog())),
             1);
    // Being readable by others is not enough for the settings file: the same mode without a
    // password in it must give no line.
    QCOMPARE(output.count(u"%1 holds a password and other users may read it"_s.arg(m_settings)),
             passwordInSettings ? 1 : 0);
    // The modes stay as the user set them.
    QCOMPARE(QFile::permissions(documentsCallLog()) & QFileDevice::ReadOther,
             QFileDevice::ReadOther);
    QCOMPARE(QFile::permissions(m_settings) & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

void TestService::secondRelayOnOneCallLogEnds_data()
{
    // The rows go from sharing everything to sharing only the Documents folder. Another user is
    // combined with another home, since that is how two users would differ.
    QTest::addColumn<bool>("otherHome");
    QTest::addColumn<bool>("otherUser");
    QTest::newRow("the same user") << false << false;
    // Another home whose Documents folder is the first one's.
    QTest::newRow("another home, the same Documents folder") << true << false;
    QTest::newRow("another user, the same Documents folder") << true << true;
}

void TestService::secondRelayOnOneCallLogEnds()
{
    QFETCH(bool, otherHome);
    QFETCH(bool, otherUser);
    if (otherUser && !canRunAsAnotherUser())
        QSKIP("this test cannot start a process as another user here");
    const QByteArray settings = "[General]\nusing_supplied_url=true\nsupplied_url=\"" +
                                m_web->baseUrl().toUtf8() + "/in?l=%Line\"\n";
    // The first relay must be listening before the second one starts, otherwise either of them
    // could be the one that ends.
    Program first(m_environment);
    startService(first, settings);

    QTemporaryDir secondHome;
    QProcessEnvironment environment = m_environment;
    if (otherHome) {
        // The link gives the call log a second path. The relays must notice that both lead to one
        // file, which comparing the paths as text would miss.
        QVERIFY(QFile::link(m_home->filePath(u"Documents"_s), secondHome.filePath(u"Documents"_s)));
        environment.insert(u"HOME"_s, secondHome.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, secondHome.filePath(u".config"_s));
    }
    // Its own port: only the call log is shared.
    QStringList command = {QStringLiteral(CIDRELAYD_PATH), u"--settings"_s, m_settings, u"--port"_s,
                           QString::number(freeUdpPort())};
    if (otherUser) {
        // A folder shared by the shop's users, with a call log they may all write.
        const auto all = QFileDevice::Permissions(0x7777);
        // The first relay creates its call log on its own thread.
        QTRY_VERIFY(QFile::exists(documentsCallLog()));
        // The folders keep their execute bits because the other user needs them to reach the files
        // inside; that includes both homes on the way.
        for (const QString& path :
             {m_home->path(), secondHome.path(), m_home->filePath(u"Documents"_s)})
            QVERIFY(QFile::setPermissions(path, all));
        // Qt writes permissions as four hex digits, for owner, user, group and other. Taking
        // 0x1111 from 0x7777 leaves 0x6666: everyone may read and write, no one may execute. The
        // second relay is thus not stopped by a lack of rights, only by the first relay.
        QVERIFY(QFile::setPermissions(documentsCallLog(), all & ~QFileDevice::Permissions(0x1111)));
        QVERIFY(QFile::setPermissions(m_settings, all & ~QFileDevice::Permissions(0x1111)));
        // setpriv takes its own options first and then the command to run, so the relay's command
        // line follows them unchanged.
        command = asAnotherUser + command;
    }
    Program second(environment);
    second.start(otherUser ? u"setpriv"_s : command.takeFirst(), command);
    QVERIFY(second.process().waitForFinished(10000));
    QCOMPARE(second.process().exitCode(), 1);
    // The message names the call log by the path of the relay that prints it, so with another home
    // it is the path through the link.
    const QString callLog =
        otherHome ? secondHome.filePath(u"Documents/database.sqlite"_s) : documentsCallLog();
    QVERIFY2(second.output().contains(
                 u"Another relay writes the call log %1 (a cidrelay window or cidrelayd, perhaps "
                 u"of another user); only one may, so this one ends."_s.arg(callLog)),
             qPrintable(second.output()));
    // It ends before it touches the call log.
    QVERIFY(!second.output().contains(u"database already exists"_s));

    // The first goes on as before.
    simulate({});
    // The second relay had a port of its own, so the simulated record goes to the first; its row
    // shows that the failed start left the call log usable.
    QTRY_COMPARE(first.output().count(u"Inserted to log."_s), 1);
    QCOMPARE(first.process().state(), QProcess::Running);
}

void TestService::otherProgramsUseTheCallLogBetweenRecords()
{
    Program service(m_environment);
    startService(service, "[General]\n");
    QStringList expected;
    for (int round = 1; round <= 5; ++round) {
        const QByteArray phone = "555-000" + QByteArray::number(round);
        sendCallFrom(u"127.0.0.1"_s, m_port, phone);
        // Waiting for the row of this round before the other program steps in keeps the order of
        // the ids predictable.
        QTRY_COMPARE(service.output().count(u"Inserted to log."_s), round);
        // This test is another program: between two records of a running relay it takes every
        // lock of the call log at once, writes a row and reads them all.
        QCOMPARE(executeAtOnce(documentsCallLog(),
                               u"BEGIN EXCLUSIVE; INSERT INTO calls (Number) VALUES ('other %1'); "
                               u"COMMIT;"_s.arg(round)),
                 std::nullopt);
        // The list grows by two per round: the relay's number with its seven spaces of padding,
        // then the foreign row. After round 2 it is 555-0001, other 1, 555-0002, other 2, so a
        // lost or misplaced row shows at once.
        expected << QString::fromLatin1(phone) + u"       "_s << u"other %1"_s.arg(round);
        QStringList stored;
        for (const auto& row :
             rowsOfFile(documentsCallLog(), u"SELECT Number FROM calls ORDER BY id"_s))
            stored.append(row.value(0).value_or(QString()));
        QCOMPARE(stored, expected);
    }
    // The foreign lock must not have cost the relay a write at any point in the five rounds.
    QVERIFY(!service.output().contains(u"Failed to insert to log."_s));
    service.signal(SIGTERM);
    QVERIFY(service.process().waitForFinished(10000));
    QCOMPARE(service.process().exitCode(), 0);
}

CIDRELAY_TEST_MAIN(TestService)
#include "tst_service.moc"
