// SPDX-License-Identifier: MIT
// The settings loader on an arbitrary settings file: every key of the settings table read the
// way the binding reads it at start, and the list of allowed senders read as the relay reads it.
#include "fuzzcheck.h"
#include "intake/allowedsenders.h"
#include "settings/settingsbinding.h"
#include "settings/settingsstore.h"
#include "window/settingkeys.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Every entry is either in use or left out and named; a list with entries never allows
// everyone, and one with none in use allows nobody.
void checkAllowedSenders(const QString& text)
{
    const AllowedSenders senders = AllowedSenders::fromText(text);
    const qsizetype written =
        text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts).size();
    fuzzCheck(senders.entries().size() + senders.unreadable().size() == written,
              "every entry is used or left out");
    fuzzCheck(senders.allowsEveryone() == (written == 0), "only an empty list allows everyone");
    if (written > 0 && senders.entries().isEmpty()) {
        fuzzCheck(!senders.allows(QHostAddress::LocalHost) &&
                      !senders.allows(QHostAddress::LocalHostIPv6),
                  "a list with nothing readable allows nobody");
        fuzzCheck(!senders.problem().isEmpty(), "a list with nothing readable says so");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    fuzzCheck(folder.isValid(), "a temporary folder for the settings files");
    // QSettings keeps the files it has parsed, keyed by path and modification time: a path of
    // its own for every input makes it parse each one.
    static quint64 inputs = 0;
    const QString path = folder.filePath(QString::number(++inputs) + QStringLiteral(".conf"));
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly) &&
                      file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                  "the settings file is written");
    }
    {
        const SettingsStore store(path);
        for (const SettingKey& setting : settingKeys) {
            const QString key = setting.key.toString();
            const bool present = store.contains(key);
            switch (setting.type) {
            case SettingType::Text: {
                const QString absent = setting.absent.toString();
                const QString text = store.text(key, absent);
                fuzzCheck(present || text == absent, "a missing text loads as its absent value");
                break;
            }
            case SettingType::Boolean:
                fuzzCheck(present || !store.boolean(key), "a missing boolean loads as false");
                break;
            case SettingType::Secret: {
                // A password left in the file by an earlier version is read as text.
                const QString text = store.text(key);
                fuzzCheck(present || text.isEmpty(), "a missing password loads as empty");
                break;
            }
            }
        }
        for (const FileSetting& setting : fileSettings) {
            const QString text = SettingsBinding::text(store, setting);
            fuzzCheck(store.contains(setting.key.toString()) || text == setting.absent,
                      "a missing setting without a control loads as its absent value");
        }
        checkAllowedSenders(SettingsBinding::text(store, allowedSendersSetting));
    }
    QFile::remove(path);
    return 0;
}
