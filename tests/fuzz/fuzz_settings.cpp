// The settings loader on an arbitrary settings file: every key of the settings table read the
// way the binding reads it at start.
#include "fuzzcheck.h"
#include "settings/settingsstore.h"
#include "window/settingkeys.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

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
    }
    QFile::remove(path);
    return 0;
}
