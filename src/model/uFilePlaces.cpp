/*
 * Builds the paths of the settings file, the record database and the dictionary for a layout,
 * honouring a folder set with SetFolderOverride. FilePlaces reads the override on every call, so
 * the override must be set before places are asked for.
 */
#include "model/uFilePlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

// Empty means no override.
QString folderOverride;

QString withSeparator(const QString& folder)
{
    // absolutePath resolves a relative folder against the current folder and drops any trailing
    // slash, so one slash is added back: "tmp/x/" becomes the current folder followed by
    // "/tmp/x/".
    QString path = QDir(folder).absolutePath();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

} // namespace

TFileLayout BuiltFileLayout()
{
#ifdef ZYR_INSTALLED_LAYOUT
    return TFileLayout::PerUser;
#else
    return TFileLayout::BesideExecutable;
#endif
}

TFilePlaces FilePlaces(TFileLayout layout)
{
    QString configFolder, dataFolder, dictFolder;
    if (!folderOverride.isEmpty()) {
        configFolder = dataFolder = withSeparator(folderOverride);
        // Under an override, the dictionary follows the data folder only in the per-user layout.
        // Beside the executable, it stays in the current folder.
        dictFolder = layout == TFileLayout::PerUser ? dataFolder : withSeparator(QDir::currentPath());
    } else if (layout == TFileLayout::PerUser) {
        configFolder = withSeparator(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        dataFolder = dictFolder =
            withSeparator(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    } else {
        configFolder = dataFolder = withSeparator(QCoreApplication::applicationDirPath());
        // The dictionary is opened by its bare name, so it is looked for in the current folder.
        dictFolder = withSeparator(QDir::currentPath());
    }

    TFilePlaces places;
    places.SettingsFile = configFolder + QLatin1String(SettingsFileName);
    places.RecordFolder = dataFolder + QStringLiteral("data/");
    places.RecordDb = places.RecordFolder + QLatin1String(RecordDbFileName);
    places.DictFile = dictFolder + QLatin1String(DictFileName);
    // The user's data folder is hidden; copies and exports belong where the user keeps files.
    if (layout == TFileLayout::PerUser)
        places.RecordDialogFolder =
            withSeparator(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return places;
}

TFilePlaces FilePlaces() { return FilePlaces(BuiltFileLayout()); }

void SetFolderOverride(const QString& folder) { folderOverride = folder; }

QString FolderOverride() { return folderOverride; }
