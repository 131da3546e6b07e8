#include "model/uGuideFolder.h"

#include <QFileInfo>

namespace {
// Where the Debian package puts the guide.
const char* const InstalledGuideFolder = "/usr/share/doc/zyrtool/guide";
} // namespace

QStringList GuideFolderCandidates()
{
    QStringList folders;
#ifdef ZYR_GUIDE_SOURCE_DIR
    // A build folder shows the pages of its own sources before an older installed copy.
    folders << QStringLiteral(ZYR_GUIDE_SOURCE_DIR);
#endif
    folders << QString::fromLatin1(InstalledGuideFolder);
    return folders;
}

QString GuideFolder()
{
    for (const QString& folder : GuideFolderCandidates())
        if (QFileInfo::exists(GuideIndexPage(folder, 0))) return folder;
    return QString();
}

QString GuideIndexPage(const QString& folder, int language)
{
    return folder + (language == 1 ? QStringLiteral("/zh_CN/index.md") : QStringLiteral("/en/index.md"));
}
